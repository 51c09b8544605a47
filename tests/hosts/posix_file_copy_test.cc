// The copy of an open file into a new file: each way of copying gives the same bytes, holes and
// permissions, none replaces or follows an entry, and a copy that fails or that a signal
// interrupts leaves nothing behind, wherever it was built.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The entries of the working directory, sorted.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  DIR* directory = opendir(".");
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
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

std::string NameOf(CopyPlace place) {
  switch (place) {
    case CopyPlace::kUnnamed:
      return "Unnamed";
    case CopyPlace::kTemporaryName:
      return "TemporaryName";
    case CopyPlace::kFinalName:
      return "FinalName";
  }
  return "Unknown";
}

std::string PlaceName(const ::testing::TestParamInfo<CopyPlace>& info) {
  return NameOf(info.param);
}

}  // namespace

void PrintTo(CopyMethod method, std::ostream* out) { *out << NameOf(method); }
void PrintTo(CopyPlace place, std::ostream* out) { *out << NameOf(place); }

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

// Stretches of data apart, one of them not a whole block, and a hole at the end: the copy has the
// same bytes and length, and allocates about what the source does, a block more at most for each
// stretch (a file system that keeps no holes allocates all of both).
TEST_P(PosixFileCopyTest, KeepsTheHoles) {
  struct Extent {
    off_t start;
    size_t length;
  };
  constexpr off_t kSize = off_t{8} << 20;
  const Extent extents[] = {{0, 12'288}, {(off_t{3} << 20) + 100, 70'000}, {kSize - 4095, 10}};
  std::string expected(static_cast<size_t>(kSize), '\0');
  const int source = open("doom.wad", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(source, 0) << strerror(errno);
  for (const Extent& extent : extents) {
    const std::string data = Pattern(extent.length);
    expected.replace(static_cast<size_t>(extent.start), extent.length, data);
    ASSERT_EQ(pwrite(source, data.data(), data.size(), extent.start),
              static_cast<ssize_t>(data.size()));
  }
  ASSERT_EQ(ftruncate(source, kSize), 0);
  ASSERT_EQ(fsync(source), 0);

  const FileCopy copy = CopyToNewFile(source, "doom.wad", "doom.wad.orig", false, GetParam());

  ASSERT_EQ(copy.outcome, FileCopy::Outcome::kMade) << copy.reason;
  EXPECT_TRUE(FileContents("doom.wad.orig") == expected) << "the bytes differ";
  struct stat original;
  struct stat copied;
  ASSERT_EQ(fstat(source, &original), 0);
  ASSERT_EQ(stat("doom.wad.orig", &copied), 0);
  EXPECT_EQ(copied.st_size, kSize);
  const blkcnt_t slack =
      original.st_blocks / 100 + blkcnt_t{std::size(extents)} * (original.st_blksize / 512);
  EXPECT_LE(copied.st_blocks, original.st_blocks + slack);
  close(source);
}

INSTANTIATE_TEST_SUITE_P(Methods, PosixFileCopyTest,
                         ::testing::Values(CopyMethod::kReflink, CopyMethod::kKernelCopy,
                                           CopyMethod::kReadAndWrite),
                         MethodName);

class PosixFileCopyPlaceTest : public ::testing::TestWithParam<CopyPlace> {
 protected:
  void SetUp() override { ASSERT_TRUE(working_.ready()) << strerror(errno); }

  testing::ScratchWorkingDirectory working_{"veldrim-copy-"};
};

TEST_P(PosixFileCopyPlaceTest, CopiesEveryByteAndThePermissions) {
  const std::string bytes = Pattern(200'003);
  ASSERT_TRUE(WriteFile("doom.wad", bytes, 0640));
  const int source = OpenForWriting("doom.wad");
  ASSERT_GE(source, 0) << strerror(errno);

  const FileCopy copy =
      CopyToNewFile(source, "doom.wad", "doom.wad.orig", false, CopyMethod::kReflink, GetParam());

  EXPECT_EQ(copy.outcome, FileCopy::Outcome::kMade) << copy.reason;
  EXPECT_EQ(FileContents("doom.wad.orig"), bytes);
  EXPECT_EQ(ModeOf("doom.wad.orig"), 0640u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"doom.wad", "doom.wad.orig"}));
  close(source);
}

// The file size limit stops the copy half-way with a signal whose default action ends the
// process: nothing of the copy stays, under its name or any other.
TEST_P(PosixFileCopyPlaceTest, SignalThatEndsTheProcessLeavesNothing) {
  ASSERT_TRUE(WriteFile("doom.wad", Pattern(300'000)));
  const CopyPlace place = GetParam();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit no_core{0, 0};
    const rlimit limit{100'000, 100'000};
    signal(SIGXFSZ, SIG_DFL);
    if (setrlimit(RLIMIT_CORE, &no_core) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    const int source = OpenForWriting("doom.wad");
    if (source < 0) _exit(3);
    CopyToNewFile(source, "doom.wad", "doom.wad.orig", false, CopyMethod::kKernelCopy, place);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(Names(), std::vector<std::string>{"doom.wad"});
}

INSTANTIATE_TEST_SUITE_P(Places, PosixFileCopyPlaceTest,
                         ::testing::Values(CopyPlace::kUnnamed, CopyPlace::kTemporaryName,
                                           CopyPlace::kFinalName),
                         PlaceName);

// Makes the entry that the copy is refused for, from a signal that the directory sends when a
// file in it is first read or made: while the copy is under way.
void MakeTheEntry(int /*signal_number*/) {
  const int made = open("doom.wad.orig", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (made >= 0) close(made);
}

class PosixFileCopyLateEntryTest : public ::testing::TestWithParam<CopyPlace> {
 protected:
  void SetUp() override { ASSERT_TRUE(working_.ready()) << strerror(errno); }

  testing::ScratchWorkingDirectory working_{"veldrim-copy-"};
};

// An entry of the copy's name that appears after it was looked for is found when the copy is
// given its name: the entry stays as it is, and the copy is dropped.
TEST_P(PosixFileCopyLateEntryTest, EntryIsNeitherReplacedNorLeftBeside) {
  ASSERT_TRUE(WriteFile("doom.wad", Pattern(100'000)));
  const CopyPlace place = GetParam();
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([place]() -> std::string {
    const int source = OpenForWriting("doom.wad");
    const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0 || directory < 0) return "cannot open the source or its directory";
    signal(SIGWINCH, &MakeTheEntry);
    if (fcntl(directory, F_SETSIG, SIGWINCH) != 0 ||
        fcntl(directory, F_NOTIFY, DN_ACCESS | DN_CREATE) != 0) {
      return std::string(testing::kSkipPrefix) + "no directory notices: " + strerror(errno);
    }
    const FileCopy copy =
        CopyToNewFile(source, "doom.wad", "doom.wad.orig", false, CopyMethod::kReadAndWrite, place);
    std::string report;
    if (copy.outcome != FileCopy::Outcome::kExists) report += "the copy was not refused; ";
    if (FileContents("doom.wad.orig") != "") report += "the entry was replaced; ";
    if (Names() != std::vector<std::string>{"doom.wad", "doom.wad.orig"}) {
      report += "the copy stayed; ";
    }
    return report;
  }));
}

INSTANTIATE_TEST_SUITE_P(Places, PosixFileCopyLateEntryTest,
                         ::testing::Values(CopyPlace::kUnnamed, CopyPlace::kTemporaryName),
                         PlaceName);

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
