// The command line's files beside the run on a POSIX host: what a DOS path names, looked at
// without opening it, and the names given on the command line reaching the platform.

#include "hosts/posix/posix_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "hosts/child_process.h"
#include "hosts/posix/posix_dos.h"
#include "hosts/scratch_working_directory.h"

namespace veldrim {
namespace {

using testing::InChildProcess;

// Checks file queries and copies against real files in a scratch directory, where DOS paths on
// drive C are looked up. The files object is built on the same DOS host that the tests call
// directly, so names given to one show in the other, and a handle opened by one can be copied by
// the other. The members keep their order: the directory comes first and the host before the files
// object that refers to it.
class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(working_.ready()) << strerror(errno); }

  testing::ScratchWorkingDirectory working_{"veldrim-files-"};
  PosixDos dos_;
  PosixFiles files_{dos_};
};

// A FIFO without a writer would hold an open of it for ever: the child ends by its alarm then.
TEST_F(PosixFilesTest, IsDiskFileOnlyForARegularFileAndNeverOpensAFifo) {
  ASSERT_TRUE(testing::WriteFile("white.dat", "1\r\n"));
  ASSERT_EQ(mkfifo("fifo.dat", 0644), 0);
  ASSERT_EQ(mkdir("folder", 0755), 0);
  ASSERT_EQ(symlink("white.dat", "link.dat"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling.dat"), 0);
  // Mode 0 refuses an ordinary user's open, but stat needs no permission on the file itself.
  ASSERT_TRUE(testing::WriteFile("unread.dat", "1\r\n", 0));
  struct Case {
    const char* dos_path;
    bool disk_file;
  };
  const Case cases[] = {
      {"C:\\WHITE.DAT", true},    {"C:\\LINK.DAT", true},   {"C:\\UNREAD.DAT", true},
      {"C:\\FIFO.DAT", false},    {"C:\\FOLDER", false},    {"C:\\DANGLING.DAT", false},
      {"C:\\MISSING.DAT", false}, {"D:\\WHITE.DAT", false}, {"C:\\..\\WHITE.DAT", false},
  };
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([&]() -> std::string {
    alarm(5);
    // Expectations failing in the child would not reach the parent, so mismatched paths return as
    // text; empty means all agreed.
    std::string report;
    for (const Case& test_case : cases) {
      if (files_.IsDiskFile(test_case.dos_path) != test_case.disk_file) {
        report += std::string(test_case.dos_path) + " ";
      }
    }
    return report;
  }));
}

TEST_F(PosixFilesTest, IsDiskFileLooksAtTheNamedPathsOfTheRun) {
  ASSERT_TRUE(testing::WriteFile("given.lst", "1\r\n"));
  files_.NameFiles(NamedFiles{"given.lst", "/dev/null"});
  EXPECT_TRUE(files_.IsDiskFile(kListDosPath));
  // /dev/null exists but is a character device, so existence alone is not enough.
  EXPECT_FALSE(files_.IsDiskFile(kTargetDosPath));
  EXPECT_EQ(dos_.HostName(kListDosPath), "given.lst");
}

TEST_F(PosixFilesTest, CopyToNewFileCopiesTheFileOpenAsTheHandle) {
  ASSERT_TRUE(testing::WriteFile("doom.wad", "PWAD"));
  ASSERT_TRUE(testing::WriteFile("other.wad", "IWAD"));
  // No path was given for the target, so it resolves to doom.wad. The handle is opened for
  // writing, yet the copy must still obtain the file's bytes.
  const DosResult<uint16_t> opened = dos_.OpenHandle(kTargetDosPath, kAccessCodeWrite);
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
  EXPECT_TRUE(files_.EntryExists("other.wad"));
  EXPECT_FALSE(files_.EntryExists("doom.wad.orig"));
  EXPECT_EQ(files_.CopyToNewFile(opened.value, "doom.wad.orig", false).outcome,
            FileCopy::Outcome::kMade);
  EXPECT_EQ(testing::FileContents("doom.wad.orig"), "PWAD");
  EXPECT_EQ(files_.CopyToNewFile(opened.value, "other.wad", false).outcome,
            FileCopy::Outcome::kExists);
  // Different contents show that the refused copy left the existing file untouched.
  EXPECT_EQ(testing::FileContents("other.wad"), "IWAD");
  // Closing succeeds only if neither copy closed the caller's handle.
  EXPECT_FALSE(dos_.CloseHandle(opened.value).failed());
}

}  // namespace
}  // namespace veldrim
