// The run's files at the paths that the command line gives: the two qualified names of the run
// lead there, as given, and are named so; every other name is looked up as always.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "gtest/gtest.h"
#include "hosts/posix/posix_dos.h"
#include "hosts/scratch_working_directory.h"

namespace veldrim {
namespace {

using testing::WriteFile;

class PosixNamedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(working_.ready()) << strerror(errno);
    ASSERT_EQ(mkdir("lists", 0755), 0);
    ASSERT_TRUE(WriteFile("lists/My.List", "given list"));
    ASSERT_TRUE(WriteFile("lists/my.list", "other spelling"));
    ASSERT_TRUE(WriteFile("white.dat", "default list"));
  }

  std::string ReadAll(uint16_t handle) {
    std::string bytes(64, '\0');
    const DosResult<uint16_t> read =
        dos_.ReadHandle(handle, std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_FALSE(read.failed());
    bytes.resize(read.value);
    return bytes;
  }

  testing::ScratchWorkingDirectory working_{"veldrim-named-"};
  PosixDos dos_;
};

TEST_F(PosixNamedFilesTest, GivenPathIsOpenedAsItIsSpelled) {
  dos_.NameFiles(NamedFiles{"lists/My.List", std::nullopt});
  const DosResult<uint16_t> opened = dos_.OpenHandle(kListDosPath, kAccessCodeRead);
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
  EXPECT_EQ(ReadAll(opened.value), "given list");
  EXPECT_FALSE(dos_.CloseHandle(opened.value).failed());
  EXPECT_EQ(dos_.HostName(kListDosPath), "lists/My.List");
  // The target has no path given: it is looked up by its own name.
  EXPECT_EQ(dos_.HostName(kTargetDosPath), "doom.wad");
  EXPECT_EQ(dos_.HostName("C:\\LISTS\\MY.LIST"), "lists/my.list");
}

TEST_F(PosixNamedFilesTest, AbsolutePathIsOpenedAsGiven) {
  const std::string absolute = working_.path() + "/lists/My.List";
  dos_.NameFiles(NamedFiles{absolute, std::nullopt});
  const DosResult<uint16_t> opened = dos_.OpenHandle(kListDosPath, kAccessCodeRead);
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
  EXPECT_EQ(ReadAll(opened.value), "given list");
  EXPECT_FALSE(dos_.CloseHandle(opened.value).failed());
  EXPECT_EQ(dos_.HostName(kListDosPath), absolute);
}

// A missing file and a missing directory are told apart as for a name looked up, and the failure
// names the path as given.
TEST_F(PosixNamedFilesTest, MissingFileOrDirectoryOfAGivenPath) {
  struct MissingCase {
    const char* path;
    DosError error;
  };
  for (const MissingCase& test_case : {MissingCase{"lists/MY.LIST", DosError::kFileNotFound},
                                       MissingCase{"Lists/my.list", DosError::kPathNotFound},
                                       MissingCase{"nowhere/white.dat", DosError::kPathNotFound}}) {
    SCOPED_TRACE(test_case.path);
    dos_.NameFiles(NamedFiles{test_case.path, std::nullopt});
    const DosResult<uint16_t> opened = dos_.OpenHandle(kListDosPath, kAccessCodeRead);
    EXPECT_TRUE(opened.failed());
    EXPECT_EQ(opened.error, test_case.error);
    const std::optional<HostFailure> failure = dos_.LastFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->file, test_case.path);
    EXPECT_EQ(failure->reason, strerror(ENOENT));
  }
}

// The target given is created as given, never through a symbolic link.
TEST_F(PosixNamedFilesTest, MissingTargetIsCreatedUnderTheNameGiven) {
  dos_.NameFiles(NamedFiles{std::nullopt, "lists/Target.Wad"});
  const DosResult<uint16_t> created = dos_.CreateHandle(kTargetDosPath, 0);
  ASSERT_FALSE(created.failed()) << CodeOf(created.error);
  EXPECT_FALSE(dos_.CloseHandle(created.value).failed());
  struct stat status;
  EXPECT_EQ(lstat("lists/Target.Wad", &status), 0);
  EXPECT_NE(lstat("lists/target.wad", &status), 0);

  ASSERT_EQ(symlink("nowhere", "lists/Link.Wad"), 0);
  dos_.NameFiles(NamedFiles{std::nullopt, "lists/Link.Wad"});
  EXPECT_TRUE(dos_.CreateHandle(kTargetDosPath, 0).failed());
  EXPECT_NE(lstat("lists/nowhere", &status), 0);
}

}  // namespace
}  // namespace veldrim
