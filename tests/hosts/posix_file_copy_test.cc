// The copy of an open file into a new file: each way of copying gives the same bytes and
// permissions, none replaces or follows an entry, and a copy that fails leaves nothing behind.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hosts/child_process.h"
#include "hosts/posix/file_copy.h"
#include "hosts/scratch_working_directory.h"

namespace veldrim {
namespace {

using testing::FileContents;
using testing::InChildProcess;
using testing::WriteFile;

// More than one block of the read and write loop, and not a whole number of them.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>(index * 7 % 251);
  return bytes;
}

bool Exists(const std::string& name) {
  struct stat status;
  return lstat(name.c_str(), &status) == 0;
}

mode_t ModeOf(const std::string& name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The run holds its target open for writing only.
int OpenForWriting(const std::string& name) { return open(name.c_str(), O_WRONLY | O_CLOEXEC); }

std::string NameOf(CopyMethod method) {
  switch (method) {
    case CopyMethod::kReflink:
      return "Reflink";
    case CopyMethod::kKernelCopy:
      return "KernelCopy";
    case CopyMethod::kReadAndWrite:
      return "ReadAndWrite";
  }
  return "Unknown";
}

std::string MethodName(const ::testing::TestParamInfo<CopyMethod>& info) {
  return NameOf(info.param);
}

}  // namespace

void PrintTo(CopyMethod method, std::ostream* out) { *out << NameOf(method); }

namespace {

class PosixFileCopyTest : public ::testing::TestWithParam<CopyMethod> {
 protected:
  void SetUp() override { ASSERT_TRUE(working_.ready()) << strerror(errno); }

  testing::ScratchWorkingDirectory working_{"veldrim-copy-"};
};

// Group write is a bit the umask takes away, and the set-user bit one the copy leaves out.
TEST_P(PosixFileCopyTest, CopiesEveryByteAndThePermissions) {
  const std::string bytes = Pattern(200'003);
  ASSERT_TRUE(WriteFile("doom.wad", bytes, 04764));
  const int source = OpenForWriting("doom.wad");
  ASSERT_GE(source, 0) << strerror(errno);

  const FileCopy copy = CopyToNewFile(source, "doom.wad", "doom.wad.orig", false, GetParam());

  EXPECT_EQ(copy.outcome, FileCopy::Outcome::kMade) << copy.reason;
  EXPECT_EQ(FileContents("doom.wad.orig"), bytes);
  EXPECT_EQ(ModeOf("doom.wad.orig"), 0764u);
  EXPECT_EQ(lseek(source, 0, SEEK_CUR), 0) << "the source's offset moved";
  EXPECT_EQ(FileContents("doom.wad"), bytes);
  close(source);
}

// The file system is full before the copy is whole: nothing of it stays, the source keeps its
// bytes.
TEST_P(PosixFileCopyTest, FullDiskLeavesNoCopy) {
  ASSERT_EQ(mkdir("full", 0755), 0);
  const CopyMethod method = GetParam();
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([method]() -> std::string {
    const std::string mounted = testing::MountPrivately("tmpfs", "full", 0, "size=64k");
    if (!mounted.empty()) return mounted;
    const std::string bytes = Pattern(40'000);
    if (!WriteFile("full/doom.wad", bytes)) return "cannot make the source";
    const int source = OpenForWriting("full/doom.wad");
    if (source < 0) return "cannot open the source";
    const FileCopy copy =
        CopyToNewFile(source, "full/doom.wad", "full/doom.wad.orig", false, method);
    close(source);
    std::string report;
    if (copy.outcome != FileCopy::Outcome::kFailed) report += "the copy did not fail; ";
    if (copy.reason != strerror(ENOSPC)) report += "reason: " + copy.reason + "; ";
    if (Exists("full/doom.wad.orig")) report += "the partial copy stayed; ";
    if (FileContents("full/doom.wad") != bytes) report += "the source changed; ";
    return report;
  }));
}

INSTANTIATE_TEST_SUITE_P(Methods, PosixFileCopyTest,
                         ::testing::Values(CopyMethod::kReflink, CopyMethod::kKernelCopy,
                                           CopyMethod::kReadAndWrite),
                         MethodName);

class PosixFileCopyEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(working_.ready()) << strerror(errno); }

  testing::ScratchWorkingDirectory working_{"veldrim-copy-"};
};

// Whatever the entry is, it stays as it was, and nothing is made where a link points.
TEST_F(PosixFileCopyEntryTest, NeverReplacesNorFollowsAnEntry) {
  ASSERT_TRUE(WriteFile("doom.wad", "abc"));
  ASSERT_TRUE(WriteFile("other", "old"));
  const int source = OpenForWriting("doom.wad");
  ASSERT_GE(source, 0);
  struct EntryCase {
    const char* name;
    bool (*make)();
  };
  const EntryCase cases[] = {
      {"file", [] { return WriteFile("doom.wad.orig", "old").operator bool(); }},
      {"link to a file", [] { return symlink("other", "doom.wad.orig") == 0; }},
      {"dangling link", [] { return symlink("nowhere", "doom.wad.orig") == 0; }},
      {"directory", [] { return mkdir("doom.wad.orig", 0755) == 0; }},
  };
  for (const EntryCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ASSERT_TRUE(test_case.make());
    struct stat before;
    ASSERT_EQ(lstat("doom.wad.orig", &before), 0);

    const FileCopy copy = CopyToNewFile(source, "doom.wad", "doom.wad.orig", false);

    EXPECT_EQ(copy.outcome, FileCopy::Outcome::kExists) << copy.reason;
    struct stat after;
    ASSERT_EQ(lstat("doom.wad.orig", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(FileContents("other"), "old");
    EXPECT_FALSE(Exists("nowhere"));
    std::error_code ignored;
    std::filesystem::remove("doom.wad.orig", ignored);
  }
  close(source);
}

TEST_F(PosixFileCopyEntryTest, EmptyFileIsCopiedOnlyWhenAskedFor) {
  ASSERT_TRUE(WriteFile("doom.wad", ""));
  const int source = OpenForWriting("doom.wad");
  ASSERT_GE(source, 0);
  EXPECT_EQ(CopyToNewFile(source, "doom.wad", "doom.wad.orig", true).outcome,
            FileCopy::Outcome::kEmpty);
  EXPECT_FALSE(Exists("doom.wad.orig"));
  EXPECT_EQ(CopyToNewFile(source, "doom.wad", "doom.wad.orig", false).outcome,
            FileCopy::Outcome::kMade);
  EXPECT_EQ(FileContents("doom.wad.orig"), "");
  close(source);
}

TEST_F(PosixFileCopyEntryTest, DeviceIsNotCopied) {
  const int source = OpenForWriting("/dev/null");
  ASSERT_GE(source, 0);
  const FileCopy copy = CopyToNewFile(source, "/dev/null", "null.orig", false);
  EXPECT_EQ(copy.outcome, FileCopy::Outcome::kFailed);
  EXPECT_EQ(copy.reason, "is not a regular file");
  EXPECT_FALSE(Exists("null.orig"));
  close(source);
}

// The bytes are read through the name: one that leads to another file by then copies nothing.
TEST_F(PosixFileCopyEntryTest, NameThatLeadsToAnotherFileIsNotCopied) {
  ASSERT_TRUE(WriteFile("doom.wad", "abc"));
  ASSERT_TRUE(WriteFile("other", "xyz"));
  const int source = OpenForWriting("doom.wad");
  ASSERT_GE(source, 0);
  ASSERT_EQ(rename("other", "doom.wad"), 0);
  const FileCopy copy = CopyToNewFile(source, "doom.wad", "doom.wad.orig", false);
  EXPECT_EQ(copy.outcome, FileCopy::Outcome::kFailed);
  EXPECT_EQ(copy.reason, "was replaced by another file after it was opened");
  EXPECT_FALSE(Exists("doom.wad.orig"));
  close(source);
}

}  // namespace
}  // namespace veldrim
