// One-byte writes of a file open for writing, served by stores into a shared mapping of it where
// that is safe, by pwrite elsewhere: the bytes and positions either way, which files are mapped,
// and what happens when the file system or another process takes pages away.
//
// Which way a write went shows in the kernel's count of this process's write system calls
// (/proc/self/io): a store makes none. The first two writes into each page go by pwrite, which
// allocates the page as it always did; the mapping takes the later ones.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "hosts/child_process.h"
#include "hosts/posix/posix_dos.h"
#include "hosts/posix/target_mapping.h"
#include "hosts/scratch_working_directory.h"
#include "support/superuser.h"

namespace veldrim {
namespace {

namespace fs = std::filesystem;
using testing::FileContents;
using testing::InChildProcess;
using testing::kSkipPrefix;
using testing::WriteFile;

constexpr uint8_t kMark = 0x04;

// The write system calls (write, pwrite and their kin) this process has made; none where the
// kernel keeps no such account.
std::optional<uint64_t> WriteCalls() {
  std::ifstream account("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (account >> key >> value) {
    if (key == "syscw:") return value;
  }
  return std::nullopt;
}

// Whether the file `name` is mapped into this process.
bool Mapped(const std::string& name) {
  std::error_code error;
  const std::string path = fs::canonical(name, error).string();
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.ends_with(" " + path)) return true;
  }
  return false;
}

// A file of `length` bytes, none of them the mark.
std::string Pattern(size_t length) {
  std::string bytes;
  for (size_t index = 0; index < length; ++index) bytes.push_back('A' + index % 26);
  return bytes;
}

std::string WithMarks(std::string bytes, std::initializer_list<uint32_t> offsets) {
  for (const uint32_t offset : offsets) {
    if (offset >= bytes.size()) bytes.resize(offset + 1, '\0');
    bytes[offset] = static_cast<char>(kMark);
  }
  return bytes;
}

// What marking some offsets did: the DOS results in text where they were not one byte written,
// and the write system calls it took.
struct Marking {
  std::string failures;
  std::optional<uint64_t> write_calls;
};

// One move and one one-byte write of the mark per offset, as the patch run makes them.
Marking Mark(DosServices& dos, uint16_t handle, std::initializer_list<uint32_t> offsets) {
  Marking marking;
  const std::optional<uint64_t> before = WriteCalls();
  for (const uint32_t offset : offsets) {
    const DosResult<uint32_t> moved = dos.MoveFilePointer(handle, offset);
    const DosResult<uint16_t> written = dos.WriteHandle(handle, std::span(&kMark, 1));
    if (moved.failed() || written.failed() || written.value != 1) {
      marking.failures += "offset " + std::to_string(offset) + ": error " +
                          std::to_string(CodeOf(written.error)) + ", " +
                          std::to_string(written.value) + " written; ";
    }
  }
  const std::optional<uint64_t> after = WriteCalls();
  if (before && after) marking.write_calls = *after - *before;
  return marking;
}

// "" when the marking took `count` write system calls, or when the kernel does not count them;
// else how many it took.
std::string WriteCallsOtherThan(const Marking& marking, uint64_t count) {
  if (!marking.write_calls || *marking.write_calls == count) return "";
  return std::to_string(*marking.write_calls) + " write calls, not " + std::to_string(count) + "; ";
}

#if defined(__x86_64__)
constexpr uint32_t kAuditArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArchitecture = 0;
#endif

// In a child process: from now on every call of the system call `number` (where given, only with
// `third_argument`) fails with `error_number`, as a kernel would refuse it. Empty when in force,
// else the skip report.
std::string RefuseSystemCall(long number, std::optional<int> third_argument, int error_number) {
  if (kAuditArchitecture == 0) return std::string(kSkipPrefix) + "no system call filter here";
  const auto refusal = SECCOMP_RET_ERRNO | static_cast<uint32_t>(error_number);
  const auto argument = static_cast<uint32_t>(third_argument.value_or(0));
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArchitecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  if (third_argument) {
    filter.insert(filter.end(),
                  {
                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 3),
                      // The low half of the third argument, on a little-endian machine.
                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, argument, 0, 1),
                      BPF_STMT(BPF_RET | BPF_K, refusal),
                      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                  });
  } else {
    filter.insert(filter.end(),
                  {
                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1),
                      BPF_STMT(BPF_RET | BPF_K, refusal),
                      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                  });
  }
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    return std::string(kSkipPrefix) + "cannot filter system calls: " + strerror(errno);
  }
  return "";
}

std::string RefuseAdvice(int advice, int error_number) {
  return RefuseSystemCall(SYS_madvise, advice, error_number);
}

// Writes 4 KiB blocks to a new file `name` until the file system is full.
bool FillUp(const std::string& name) {
  const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0) return false;
  const std::string block(4096, 'f');
  while (write(file, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
  }
  const bool full = errno == ENOSPC;
  close(file);
  return full;
}

class PosixTargetMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(working_.ready()) << strerror(errno);
    const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    const bool mappable = TargetMapping::OnMappableFileSystem(directory);
    close(directory);
    if (!mappable) GTEST_SKIP() << "the temporary directory is on a file system that is not mapped";
  }

  // Opens the target through the host; in a child, whose expectations are lost, the failure is
  // reported in text.
  std::optional<uint16_t> OpenTarget(const std::string& dos_path, std::string& report) {
    const DosResult<uint16_t> opened = dos_.OpenHandle(dos_path, 1);
    if (!opened.failed()) return opened.value;
    report += "open: error " + std::to_string(CodeOf(opened.error)) + "; ";
    return std::nullopt;
  }

  // Closes the target and compares its bytes.
  std::string CloseAndCompare(uint16_t handle, const std::string& file,
                              const std::string& expected) {
    std::string report;
    if (dos_.CloseHandle(handle).failed()) report += "close failed; ";
    if (FileContents(file) != expected) report += "the file holds other bytes; ";
    return report;
  }

  testing::ScratchWorkingDirectory working_{"veldrim-mapping"};
  PosixDos dos_;
};

// Into a page of data a mark is a store from the first; into a page of a hole the first two go
// by pwrite, which allocates the page, and the third populates it.
TEST_F(PosixTargetMappingTest, MarksInsideTheFileAreStoresAndThePositionAdvances) {
  struct FileCase {
    const char* description;
    bool holes;
    uint64_t first_write_calls;
  };
  for (const FileCase& test :
       {FileCase{"a file of data", false, 0}, FileCase{"a file that is one hole", true, 6}}) {
    SCOPED_TRACE(test.description);
    const std::string contents = test.holes ? std::string(12288, '\0') : Pattern(12288);
    ASSERT_TRUE(test.holes ? WriteFile("doom.wad", "") && truncate("doom.wad", 12288) == 0
                           : WriteFile("doom.wad", contents));
    std::string report;
    const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
    ASSERT_TRUE(handle) << report;
    EXPECT_TRUE(Mapped("doom.wad"));

    const Marking first = Mark(dos_, *handle, {100, 12287, 5000, 1, 12285, 4999});
    EXPECT_EQ(first.failures, "");
    EXPECT_EQ(WriteCallsOtherThan(first, test.first_write_calls), "");
    const Marking again = Mark(dos_, *handle, {0, 12286, 5001});
    EXPECT_EQ(again.failures, "");
    // The position recorded by the last move advanced past the stored byte.
    const DosResult<uint16_t> next = dos_.WriteHandle(*handle, std::span(&kMark, 1));
    EXPECT_EQ(next.value, 1);
    EXPECT_EQ(WriteCallsOtherThan(again, 0), "");
    const std::string expected =
        WithMarks(contents, {100, 12287, 5000, 1, 12285, 4999, 0, 12286, 5001, 5002});

    // Another descriptor sees the stores at once: they are in the same page cache.
    EXPECT_EQ(FileContents("doom.wad"), expected);
    EXPECT_EQ(CloseAndCompare(*handle, "doom.wad", expected), "");
    EXPECT_FALSE(Mapped("doom.wad")) << "unmapped at the close";
    ASSERT_EQ(unlink("doom.wad"), 0);
  }
}

// Past the size at the open the mapping holds no file, even inside its last page.
TEST_F(PosixTargetMappingTest, WritesPastTheSizeAtTheOpenGrowTheFileByPwrite) {
  ASSERT_TRUE(WriteFile("doom.wad", "0123456789"));
  std::string report;
  const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
  ASSERT_TRUE(handle) << report;
  ASSERT_TRUE(Mapped("doom.wad"));

  EXPECT_EQ(WriteCallsOtherThan(Mark(dos_, *handle, {5, 6, 7}), 0), "");
  const Marking past = Mark(dos_, *handle, {10, 100, 9000, 50});
  EXPECT_EQ(past.failures, "");
  EXPECT_EQ(WriteCallsOtherThan(past, 4), "");
  EXPECT_EQ(
      CloseAndCompare(*handle, "doom.wad", WithMarks("0123456789", {5, 6, 7, 10, 100, 9000, 50})),
      "");
}

struct UnmappedCase {
  const char* description;
  std::string contents;
  mode_t mode;
  bool mapped;
};

TEST_F(PosixTargetMappingTest, OnlyAFileItsOwnerMayReadIsMapped) {
  const UnmappedCase cases[] = {
      {"read and write for everybody", Pattern(8192), 0666, true},
      {"read and write for the owner", Pattern(8192), 0600, true},
      {"write only for the owner, even for the superuser", Pattern(8192), 0200, false},
      {"an empty file", "", 0644, false},
  };
  for (const UnmappedCase& test : cases) {
    SCOPED_TRACE(test.description);
    ASSERT_TRUE(WriteFile("doom.wad", test.contents, test.mode));
    std::string report;
    const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
    ASSERT_TRUE(handle) << report;
    EXPECT_EQ(Mapped("doom.wad"), test.mapped);
    const Marking first = Mark(dos_, *handle, {1, 4097, 2, 4098});
    EXPECT_EQ(first.failures, "");
    EXPECT_EQ(WriteCallsOtherThan(first, test.mapped ? 0 : 4), "");
    const Marking again = Mark(dos_, *handle, {3, 4099});
    EXPECT_EQ(again.failures, "");
    EXPECT_EQ(WriteCallsOtherThan(again, test.mapped ? 0 : 2), "");
    // Only the superuser may read back a file that its owner may not read.
    if ((test.mode & S_IRUSR) == 0) {
      ASSERT_EQ(chmod("doom.wad", test.mode | S_IRUSR), 0);
    }
    EXPECT_EQ(
        CloseAndCompare(*handle, "doom.wad", WithMarks(test.contents, {1, 4097, 2, 4098, 3, 4099})),
        "");
    ASSERT_EQ(unlink("doom.wad"), 0);
  }
}

// ramfs keeps its files in the page cache as tmpfs does, but is none of the file systems the host
// knows to map safely: it stands for the network and user-space ones that cannot be staged here.
TEST_F(PosixTargetMappingTest, OnlyAFileOnAKnownLocalFileSystemIsMapped) {
  struct FileSystemCase {
    std::string type;
    bool mapped;
  };
  for (const FileSystemCase& test :
       {FileSystemCase{"tmpfs", true}, FileSystemCase{"ramfs", false}}) {
    SCOPED_TRACE(test.type);
    ASSERT_EQ(mkdir(test.type.c_str(), 0755), 0);
    EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([&]() -> std::string {
      const std::string mounted =
          testing::MountPrivately(test.type.c_str(), test.type.c_str(), 0, nullptr);
      if (!mounted.empty()) return mounted;
      const std::string file = test.type + "/doom.wad";
      if (!WriteFile(file, Pattern(8192))) return "cannot write " + file;
      std::string report;
      const std::optional<uint16_t> handle = OpenTarget("C:\\" + test.type + "\\DOOM.WAD", report);
      if (!handle) return report;
      if (Mapped(file) != test.mapped) report += test.mapped ? "not mapped; " : "mapped; ";
      const Marking first = Mark(dos_, *handle, {1, 4097, 2, 4098});
      report += first.failures + WriteCallsOtherThan(first, test.mapped ? 0 : 4);
      const Marking again = Mark(dos_, *handle, {3, 4099});
      report += again.failures + WriteCallsOtherThan(again, test.mapped ? 0 : 2);
      return report +
             CloseAndCompare(*handle, file, WithMarks(Pattern(8192), {1, 4097, 2, 4098, 3, 4099}));
    }));
  }
}

// A hole that the file system cannot fill is a full disk: nothing is written there and the write
// does not fail, whether its pwrite meets the full disk or the populate before a store does.
TEST_F(PosixTargetMappingTest, HoleThatTheFileSystemCannotFillTakesNothing) {
  ASSERT_EQ(mkdir("full", 0755), 0);
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    const std::string mounted = testing::MountPrivately("tmpfs", "full", 0, "size=64k");
    if (!mounted.empty()) return mounted;
    // One page of data, stored into from the first mark, then holes up to 64 KiB; then no room
    // left for any page.
    if (!WriteFile("full/doom.wad", Pattern(4096)) || truncate("full/doom.wad", 65536) != 0) {
      return "cannot make the target";
    }
    if (!FillUp("full/filler")) return "cannot fill the file system";
    std::string report;
    const std::optional<uint16_t> handle = OpenTarget("C:\\FULL\\DOOM.WAD", report);
    if (!handle) return report;
    if (!Mapped("full/doom.wad")) report += "not mapped; ";
    const Marking inside = Mark(dos_, *handle, {10, 11, 12});
    report += inside.failures + WriteCallsOtherThan(inside, 0);
    // The first two writes into the hole go by pwrite; the third is populated first.
    for (const uint32_t offset : {5000u, 5001u, 5002u, 70000u}) {
      const bool moved = !dos_.MoveFilePointer(*handle, offset).failed();
      const DosResult<uint16_t> written = dos_.WriteHandle(*handle, std::span(&kMark, 1));
      if (!moved || written.failed() || written.value != 0) {
        report += "offset " + std::to_string(offset) + " took something or failed; ";
      }
      const std::optional<HostFailure> failure = dos_.LastFailure();
      if (!failure || failure->reason != strerror(ENOSPC)) report += "no full disk noted; ";
    }
    std::string expected = WithMarks(Pattern(4096), {10, 11, 12});
    expected.resize(65536, '\0');
    return report + CloseAndCompare(*handle, "full/doom.wad", expected);
  }));
}

TEST_F(PosixTargetMappingTest, TargetTruncatedElsewhereIsWrittenByPwriteFromTheFaultOn) {
  ASSERT_TRUE(WriteFile("doom.wad", Pattern(12288)));
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    std::string report;
    const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
    if (!handle) return report;
    const Marking before = Mark(dos_, *handle, {5000, 5001, 5002});
    report += before.failures + WriteCallsOtherThan(before, 0);
    if (truncate("doom.wad", 0) != 0) return "cannot truncate the target";
    // The page stored into before is gone under the mapping: the store faults. No store can have
    // vanished where the file now ends at a page boundary, so nothing is written again.
    const Marking faulted = Mark(dos_, *handle, {5003});
    report += faulted.failures + WriteCallsOtherThan(faulted, 1);
    if (Mapped("doom.wad")) report += "still mapped after the fault; ";
    const Marking after = Mark(dos_, *handle, {100, 101});
    report += after.failures + WriteCallsOtherThan(after, 2);
    return report + CloseAndCompare(*handle, "doom.wad", WithMarks("", {5003, 100, 101}));
  }));
}

// A step after the shrink: a mark at an offset, or a read of a pipe (kPipeRead).
constexpr int64_t kPipeRead = -1;

// The writes that the mapping logs between two checks of the size, at most.
constexpr size_t kLoggedWrites = 16384;

struct ShrinkCase {
  const char* description;
  off_t shrunk_to;
  std::vector<int64_t> steps;
  // From the shrink to the end of the close: the marks by pwrite and the writes made again.
  uint64_t write_calls;
};

// Marks at 200 and 300 after a shrink to 100 land in the page that straddles the new end, past
// it: stores there raise nothing and vanish. The check that finds the shrink writes again every
// write since the check before, which was at a read of a pipe just before the shrink, so the file
// ends exactly as the pwrite path leaves it: grown back to the last mark, every mark in it.
TEST_F(PosixTargetMappingTest, ShrinkFoundByACheckHasTheWritesSinceTheCheckBeforeMadeAgain) {
  std::vector<int64_t> filling_the_log = {200};
  // With the first mark after the read, the log is full: the next write checks first.
  for (int64_t offset = 4; filling_the_log.size() < kLoggedWrites - 1;
       offset = offset == 99 ? 4 : offset + 1) {
    filling_the_log.push_back(offset);
  }
  filling_the_log.push_back(300);
  const ShrinkCase cases[] = {
      {"found at the close", 100, {200, 300}, 3},
      {"found at a fault in a page wholly past the new end, the rest by pwrite",
       100,
       {200, 4099, 300},
       4},
      {"found before a host read", 100, {200, kPipeRead, 300}, 3},
      {"found before a write that would grow the file", 100, {200, 20000}, 3},
      {"found when the log is full", 100, filling_the_log, kLoggedWrites + 1},
      {"to a page boundary, where no store can vanish: nothing made again", 4096, {4099, 300}, 2},
  };
  for (const ShrinkCase& test : cases) {
    SCOPED_TRACE(test.description);
    ASSERT_TRUE(WriteFile("doom.wad", Pattern(12288)));
    EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([&]() -> std::string {
      int pipe_ends[2];
      if (pipe2(pipe_ends, O_CLOEXEC) != 0 || write(pipe_ends[1], "xx", 2) != 2) {
        return "cannot make the pipe";
      }
      std::string report;
      const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
      if (!handle) return report;
      uint8_t buffer[1];
      // A store into each of the first two pages, then the check before a read, then a mark by
      // pwrite, the first after the read.
      const Marking before = Mark(dos_, *handle, {0, 1, 2, 4096, 4097, 4098});
      report += before.failures + WriteCallsOtherThan(before, 0);
      if (dos_.ReadHandle(static_cast<uint16_t>(pipe_ends[0]), buffer).failed()) return "no read";
      report += WriteCallsOtherThan(Mark(dos_, *handle, {3}), 1);
      if (truncate("doom.wad", test.shrunk_to) != 0) return "cannot shrink the target";

      const std::optional<uint64_t> calls_before = WriteCalls();
      std::string expected = WithMarks(Pattern(static_cast<size_t>(test.shrunk_to)), {0, 1, 2, 3});
      for (const int64_t step : test.steps) {
        if (step == kPipeRead) {
          if (dos_.ReadHandle(static_cast<uint16_t>(pipe_ends[0]), buffer).failed()) {
            report += "the read failed; ";
          }
          continue;
        }
        const auto offset = static_cast<uint32_t>(step);
        report += Mark(dos_, *handle, {offset}).failures;
        expected = WithMarks(expected, {offset});
      }
      if (dos_.CloseHandle(*handle).failed()) report += "close failed; ";
      const std::optional<uint64_t> calls_after = WriteCalls();
      if (calls_before && calls_after) {
        report += WriteCallsOtherThan({"", *calls_after - *calls_before}, test.write_calls);
      }
      if (FileContents("doom.wad") != expected) report += "the file holds other bytes; ";
      close(pipe_ends[0]);
      close(pipe_ends[1]);
      return report;
    }));
  }
}

// Another process sets the size of `file` to `size`: false where that fails.
bool ResizeElsewhere(const std::string& file, off_t size) {
  const pid_t child = fork();
  if (child == 0) _exit(truncate(file.c_str(), size) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A step of a run: a mark, a check of the size (before the read of a pipe), or another process's
// change of the target's size.
struct ChangeStep {
  enum class Kind { kMark, kCheck, kResize } kind;
  uint32_t value = 0;  // the offset of a mark, the size of a change
};
ChangeStep MarkAt(uint32_t offset) { return {ChangeStep::Kind::kMark, offset}; }
ChangeStep ResizeTo(uint32_t size) { return {ChangeStep::Kind::kResize, size}; }
constexpr ChangeStep kCheck{ChangeStep::Kind::kCheck};

struct ChangeCase {
  const char* description;
  bool holes;  // of the target's four pages, the last three are a hole; else all hold data
  std::vector<ChangeStep> steps;
  // The target at the end: its first bytes up to the smallest size, zeros up to `length`, and
  // the marks.
  uint32_t cut_to;
  uint32_t length;
  std::vector<uint32_t> marks;
};

// After a change of the target's size by another process, the target ends as plain pwrites in
// list order leave it with the change placed at one moment: a write that must have come before
// the change (a pwrite past the size found, a store into a page wholly past it, which did not
// fault) is not made again, nor any before it; every write after the last of them is, where a
// store is among them. Every run starts with a check, as the read of its list makes one; the
// first write after it goes by pwrite, as do the first two into each page of a hole.
TEST_F(PosixTargetMappingTest, ChangeElsewhereHasOnlyTheWritesThatMayFollowItMadeAgain) {
  // After a store, a mark past the end grows the file, and many more by pwrite follow it: the
  // check after them disarms the watch. The next store, after many pwrites again, arms it.
  std::vector<ChangeStep> disarmed = {kCheck, MarkAt(5), MarkAt(6), MarkAt(20000)};
  for (uint32_t offset = 16384; offset < 16384 + 40; ++offset) disarmed.push_back(MarkAt(offset));
  disarmed.push_back(kCheck);
  for (uint32_t offset = 16500; offset < 16500 + 40; ++offset) disarmed.push_back(MarkAt(offset));
  for (const ChangeStep& step :
       {MarkAt(8), MarkAt(8193), ResizeTo(100), MarkAt(2001), ResizeTo(20001), MarkAt(12289)}) {
    disarmed.push_back(step);
  }
  const ChangeCase cases[] = {
      {"a pwrite and a store past the new end, found at a fault",
       false,
       {kCheck, MarkAt(10000), MarkAt(10001), ResizeTo(4096), MarkAt(101), MarkAt(10003)},
       4096,
       10004,
       {101, 10003}},
      {"a pwrite and a store past the new end, found by the check before the last write",
       false,
       {kCheck, MarkAt(10000), MarkAt(10001), ResizeTo(4096), MarkAt(101), kCheck, MarkAt(10003)},
       4096,
       10004,
       {101, 10003}},
      {"a pwrite past the new end after a store, the store that follows it made again",
       true,
       {kCheck, MarkAt(5), MarkAt(2001), MarkAt(13000), ResizeTo(100), MarkAt(300)},
       100,
       301,
       {5, 300}},
      {"pwrites that grow the file again, so that the change may have come before every write",
       true,
       {kCheck, MarkAt(5), MarkAt(2001), MarkAt(9000), ResizeTo(100), MarkAt(12289)},
       100,
       12290,
       {5, 2001, 9000, 12289}},
      {"a shrink before the first store, found where the watch is armed for it",
       true,
       {kCheck, MarkAt(8193), ResizeTo(100), MarkAt(2001), ResizeTo(16384), MarkAt(12289)},
       100,
       16384,
       {2001, 12289}},
      {"a shrink undone before the check, with a store between",
       true,
       {kCheck, MarkAt(5), MarkAt(6), MarkAt(8193), ResizeTo(100), MarkAt(2001), ResizeTo(16384),
        MarkAt(12289)},
       100,
       16384,
       {5, 6, 8193, 2001, 12289}},
      {"a shrink undone after the watch was disarmed and armed again",
       true,
       disarmed,
       100,
       20001,
       {5, 6, 8, 8193, 2001, 12289}},
  };
  for (const ChangeCase& test : cases) {
    SCOPED_TRACE(test.description);
    const std::string contents = test.holes ? Pattern(4096) : Pattern(16384);
    ASSERT_TRUE(WriteFile("doom.wad", contents) && truncate("doom.wad", 16384) == 0);
    EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([&]() -> std::string {
      int pipe_ends[2];
      if (pipe2(pipe_ends, O_CLOEXEC) != 0) return "cannot make the pipe";
      std::string report;
      const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
      if (!handle) return report;
      for (const ChangeStep& step : test.steps) {
        uint8_t buffer[1];
        switch (step.kind) {
          case ChangeStep::Kind::kMark:
            report += Mark(dos_, *handle, {step.value}).failures;
            break;
          case ChangeStep::Kind::kCheck:
            if (write(pipe_ends[1], "x", 1) != 1 ||
                dos_.ReadHandle(static_cast<uint16_t>(pipe_ends[0]), buffer).failed()) {
              report += "the read failed; ";
            }
            break;
          case ChangeStep::Kind::kResize:
            if (!ResizeElsewhere("doom.wad", step.value)) return "cannot change the size";
            break;
        }
      }
      std::string expected = contents.substr(0, test.cut_to);
      expected.resize(test.length, '\0');
      for (const uint32_t offset : test.marks) expected[offset] = static_cast<char>(kMark);
      close(pipe_ends[0]);
      close(pipe_ends[1]);
      return report + CloseAndCompare(*handle, "doom.wad", expected);
    }));
  }
}

// The watch of a stored target is closed by a child process, which holds nothing else once the
// close returns: another program can lock the target at once.
TEST_F(PosixTargetMappingTest, ClosedTargetIsNoLongerLocked) {
  ASSERT_TRUE(WriteFile("doom.wad", Pattern(8192)));
  for (int round = 0; round < 20; ++round) {
    std::string report;
    const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
    ASSERT_TRUE(handle) << report;
    EXPECT_EQ(WriteCallsOtherThan(Mark(dos_, *handle, {1, 2}), 0), "");
    ASSERT_FALSE(dos_.CloseHandle(*handle).failed());
    const int other = open("doom.wad", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(other, F_OFD_SETLK, &range), 0) << "round " << round << ": " << strerror(errno);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "round " << round << ": " << strerror(errno);
    close(other);
  }
}

// Without a watch on its size, a change undone between two checks could not be found: such a
// target is not mapped, or given up at its first store, and every mark is one pwrite.
TEST_F(PosixTargetMappingTest, TargetWhoseSizeCannotBeWatchedIsNotMapped) {
  struct WatchCase {
    const char* description;
    long system_call;
    int error_number;
  };
  const WatchCase cases[] = {
      {"a kernel without fanotify", SYS_fanotify_init, ENOSYS},
      {"no watch left for the user", SYS_fanotify_mark, ENOSPC},
  };
  for (const WatchCase& test : cases) {
    SCOPED_TRACE(test.description);
    ASSERT_TRUE(WriteFile("doom.wad", Pattern(8192)));
    EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([&]() -> std::string {
      const std::string refused =
          RefuseSystemCall(test.system_call, std::nullopt, test.error_number);
      if (!refused.empty()) return refused;
      std::string report;
      const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
      if (!handle) return report;
      const Marking marking = Mark(dos_, *handle, {1, 4097, 2, 4098, 3});
      report += marking.failures + WriteCallsOtherThan(marking, 5);
      if (Mapped("doom.wad")) report += "mapped; ";
      return report +
             CloseAndCompare(*handle, "doom.wad", WithMarks(Pattern(8192), {1, 4097, 2, 4098, 3}));
    }));
  }
}

// A write made again at the close can meet a disk that filled up meanwhile: no write is left to
// report it by the count it took, so the close fails, with the full disk noted, and the descriptor
// is closed all the same.
TEST_F(PosixTargetMappingTest, WriteMadeAgainIntoAFullDiskFailsTheClose) {
  ASSERT_EQ(mkdir("full", 0755), 0);
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    const std::string mounted = testing::MountPrivately("tmpfs", "full", 0, "size=64k");
    if (!mounted.empty()) return mounted;
    if (!WriteFile("full/doom.wad", Pattern(12288))) return "cannot make the target";
    std::string report;
    const std::optional<uint16_t> handle = OpenTarget("C:\\FULL\\DOOM.WAD", report);
    if (!handle) return report;
    // Stores into the first page and the second.
    report += Mark(dos_, *handle, {0, 1, 2, 4096}).failures;
    // The shrink takes the second and third pages away; the store into the first past the new
    // end vanishes, and the mark in the third page grows the file again by pwrite, so the shrink
    // may have come before every store: the one made again into the second page needs a page.
    if (truncate("full/doom.wad", 100) != 0) return "cannot shrink the target";
    report += Mark(dos_, *handle, {200, 9000}).failures;
    if (!FillUp("full/filler")) return "cannot fill the file system";
    if (!dos_.CloseHandle(*handle).failed()) report += "the close did not fail; ";
    const std::optional<HostFailure> failure = dos_.LastFailure();
    if (!failure || failure->reason != strerror(ENOSPC)) report += "no full disk noted; ";
    if (fcntl(*handle, F_GETFD) >= 0 || errno != EBADF) report += "the descriptor is still open; ";
    return report;
  }));
}

// Stages a bus error that is none of the host's stores, with the target mapped; returns only if
// the process survives it.
void BusErrorElsewhere(PosixDos& dos, bool sent_by_a_process) {
  const DosResult<uint16_t> opened = dos.OpenHandle("C:\\DOOM.WAD", 1);
  const int other = open("other.dat", O_RDWR | O_CLOEXEC);
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, other, 0);
  if (opened.failed() || !Mapped("doom.wad") || page == MAP_FAILED || ftruncate(other, 0) != 0) {
    std::fprintf(stderr, "cannot stage the bus error\n");
    return;
  }
  if (sent_by_a_process) {
    kill(getpid(), SIGBUS);
  } else {
    *static_cast<volatile uint8_t*>(page) = 1;
  }
}

// Without the host's handler either would end the process (with an address sanitizer, by the
// sanitizer's report): so they still do.
TEST_F(PosixTargetMappingTest, OtherBusErrorsStillEndTheProcess) {
  ASSERT_TRUE(WriteFile("doom.wad", Pattern(4096)));
  ASSERT_TRUE(WriteFile("other.dat", Pattern(4096)));
  const auto ended = [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; };
  EXPECT_EXIT(BusErrorElsewhere(dos_, false), ended, "") << "a fault in another mapping";
  EXPECT_EXIT(BusErrorElsewhere(dos_, true), ended, "") << "a bus error sent by a process";
}

struct RefusedPopulateCase {
  const char* description;
  int error_number;
  bool mapped_after;
};

// A kernel before 5.14 does not know the advice (EINVAL): then nothing is stored through the
// mapping. Any other refusal leaves that one write to pwrite. The populate comes with the first
// write into a page of data.
TEST_F(PosixTargetMappingTest, RefusedPopulateLeavesTheWriteToPwrite) {
  const RefusedPopulateCase cases[] = {
      {"an older kernel, which does not know the advice", EINVAL, false},
      {"no memory for the page", ENOMEM, true},
  };
  for (const RefusedPopulateCase& test : cases) {
    SCOPED_TRACE(test.description);
    ASSERT_TRUE(WriteFile("doom.wad", Pattern(8192)));
    EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([&]() -> std::string {
      const std::string refused = RefuseAdvice(MADV_POPULATE_WRITE, test.error_number);
      if (!refused.empty()) return refused;
      std::string report;
      const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
      if (!handle) return report;
      if (!Mapped("doom.wad")) report += "not mapped at the open; ";
      const Marking marking = Mark(dos_, *handle, {10, 5000, 11, 5001, 12, 5002});
      report += marking.failures + WriteCallsOtherThan(marking, 6);
      if (Mapped("doom.wad") != test.mapped_after) report += "mapped after the writes: wrong; ";
      return report + CloseAndCompare(*handle, "doom.wad",
                                      WithMarks(Pattern(8192), {10, 5000, 11, 5001, 12, 5002}));
    }));
  }
}

// A read that may have waited (of a pipe, or a refill of a read-ahead) is followed by one write
// by pwrite, which meets a file system that stopped taking writes meanwhile; a read served from
// the read-ahead is not.
TEST_F(PosixTargetMappingTest, HostReadThatMayHaveWaitedSendsTheNextWriteByPwrite) {
  ASSERT_TRUE(WriteFile("doom.wad", Pattern(8192)));
  ASSERT_TRUE(WriteFile("white.dat", Pattern(1000)));
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  ASSERT_EQ(write(pipe_ends[1], "x", 1), 1);
  std::string report;
  const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
  ASSERT_TRUE(handle) << report;
  const DosResult<uint16_t> list = dos_.OpenHandle("C:\\WHITE.DAT", 0);
  ASSERT_FALSE(list.failed());
  EXPECT_EQ(WriteCallsOtherThan(Mark(dos_, *handle, {10, 11, 12, 13}), 0), "");

  uint8_t buffer[100];
  struct ReadCase {
    const char* description;
    uint16_t handle;
    uint32_t offset;  // of the mark after the read
    uint64_t write_calls;
  };
  const ReadCase cases[] = {
      {"a pipe", static_cast<uint16_t>(pipe_ends[0]), 14, 1},
      {"the first read of a list, which fills its read-ahead", list.value, 15, 1},
      {"a read of a list served from its read-ahead", list.value, 16, 0},
  };
  for (const ReadCase& test : cases) {
    SCOPED_TRACE(test.description);
    EXPECT_FALSE(dos_.ReadHandle(test.handle, std::span(buffer, 1)).failed());
    EXPECT_EQ(WriteCallsOtherThan(Mark(dos_, *handle, {test.offset}), test.write_calls), "");
    EXPECT_EQ(WriteCallsOtherThan(Mark(dos_, *handle, {test.offset + 100}), 0), "")
        << "only the next write";
  }
  EXPECT_FALSE(dos_.CloseHandle(list.value).failed());
  EXPECT_EQ(CloseAndCompare(*handle, "doom.wad",
                            WithMarks(Pattern(8192), {10, 11, 12, 13, 14, 114, 15, 115, 16, 116})),
            "");
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

// In a child process: makes a file system of `type` on a sparse image beside `directory` and
// mounts it there through a loop device, in a mount namespace of the child's own. Empty when
// mounted, else the skip report.
std::string MountImagePrivately(const std::string& type, const std::string& directory) {
  if (const std::string why = testing::NeedsSuperuser("mount a file system through a loop device");
      !why.empty()) {
    return std::string(kSkipPrefix) + why;
  }
  const std::string image = directory + ".img";
  const int file = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // xfs needs 300 MB at least; sparse, it takes next to nothing.
  if (file < 0 || ftruncate(file, off_t{320} << 20) != 0) return "cannot make the image";
  close(file);
  const std::string make =
      "mkfs." + type + (type == "ext4" ? " -F" : " -f") + " -q " + image + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return std::string(kSkipPrefix) + "cannot run mkfs." + type;
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string(kSkipPrefix) + "no mount namespace: " + strerror(errno);
  }
  const std::string mount_command =
      "mount -t " + type + " -o loop " + image + " " + directory + " >/dev/null 2>&1";
  if (std::system(mount_command.c_str()) != 0) {
    return std::string(kSkipPrefix) + "cannot mount " + type + " through a loop device";
  }
  return "";
}

// Stops every write of the file system mounted on `directory` at once, without flushing its log,
// as xfs_io's shutdown command does on xfs and ext4. Empty once done, else the skip report.
std::string ShutDown(const std::string& directory) {
  constexpr unsigned long kShutDown = _IOR('X', 125, uint32_t);
  uint32_t without_log_flush = 2;
  const int file_system = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool done = file_system >= 0 && ioctl(file_system, kShutDown, &without_log_flush) == 0;
  if (file_system >= 0) close(file_system);
  return done ? "" : std::string(kSkipPrefix) + "cannot shut the file system down";
}

struct CriticalCall {
  uint8_t error_code;
  CriticalDevice device;
};

void NoteCriticalCall(void* context, uint8_t error_code, CriticalDevice device) {
  static_cast<std::vector<CriticalCall>*>(context)->push_back({error_code, device});
}

// Stores into a populated page raise no error when the file system has stopped taking writes:
// the close writes the last byte stored once more, and the refusal of that write is the close's
// failure, an input/output error (the critical error 0Ch). The descriptor is closed all the same.
class ShutDownFileSystemTest : public PosixTargetMappingTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(ShutDownFileSystemTest, StoresSinceTheLastWriteFailTheClose) {
  const std::string type = GetParam();
  ASSERT_EQ(mkdir(type.c_str(), 0755), 0);
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([&]() -> std::string {
    const std::string mounted = MountImagePrivately(type, type);
    if (!mounted.empty()) return mounted;
    const std::string file = type + "/doom.wad";
    if (!WriteFile(file, Pattern(8192))) return "cannot write " + file;
    std::string report;
    const std::optional<uint16_t> handle = OpenTarget("C:\\" + type + "\\DOOM.WAD", report);
    if (!handle) return report;
    const Marking before = Mark(dos_, *handle, {0, 1, 2});
    report += before.failures + WriteCallsOtherThan(before, 0);
    const std::string shut_down = ShutDown(type);
    if (!shut_down.empty()) return shut_down;
    const Marking after = Mark(dos_, *handle, {3, 4});
    report += after.failures + WriteCallsOtherThan(after, 0);
    std::vector<CriticalCall> calls;
    dos_.SetCriticalErrorVector({&NoteCriticalCall, &calls});
    static_cast<void>(dos_.CloseHandle(*handle));
    if (calls.empty() || calls[0].error_code != kCriticalGeneralFailure ||
        calls[0].device != CriticalDevice::kDisk) {
      report += "no general failure of the disk at the close; ";
    }
    const std::optional<HostFailure> failure = dos_.LastFailure();
    if (!failure || failure->reason != strerror(EIO)) report += "no input/output error noted; ";
    if (fcntl(*handle, F_GETFD) >= 0 || errno != EBADF) report += "the descriptor is still open; ";
    return report;
  }));
}

INSTANTIATE_TEST_SUITE_P(LoopMounted, ShutDownFileSystemTest, ::testing::Values("ext4", "xfs"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

std::atomic<int> earlier_handler_calls{0};

// The program's own handler, there before the host's. A fault it cannot mend ends the process.
void EarlierHandler(int /*signal_number*/, siginfo_t* information, void* /*context*/) {
  if (information->si_code > 0) _exit(3);
  earlier_handler_calls.fetch_add(1);
}

struct StraySignalCase {
  const char* description;
  bool earlier_handler;  // else ignored
};

// A bus error that a process sends does what the disposition before the host's handler says
// (nothing where it was ignored, the handler there was), and the host's handler stays in place: a
// store into a page that the file lost afterwards still faults into it and goes by pwrite.
TEST_F(PosixTargetMappingTest, BusErrorSentByAProcessLeavesTheHandlerInPlace) {
  const StraySignalCase cases[] = {
      {"ignored before", false},
      {"handled before", true},
  };
  for (const StraySignalCase& test : cases) {
    SCOPED_TRACE(test.description);
    ASSERT_TRUE(WriteFile("doom.wad", Pattern(12288)));
    EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([&]() -> std::string {
      struct sigaction before = {};
      sigemptyset(&before.sa_mask);
      if (test.earlier_handler) {
        before.sa_sigaction = EarlierHandler;
        before.sa_flags = SA_SIGINFO;
      } else {
        before.sa_handler = SIG_IGN;
      }
      if (sigaction(SIGBUS, &before, nullptr) != 0) return "cannot set the action";
      std::string report;
      const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
      if (!handle) return report;
      const Marking stored = Mark(dos_, *handle, {5000, 5001, 5002});
      report += stored.failures + WriteCallsOtherThan(stored, 0);
      if (kill(getpid(), SIGBUS) != 0) return "cannot send the signal";
      if (earlier_handler_calls.load() != (test.earlier_handler ? 1 : 0)) {
        report += "the earlier handler was not called once; ";
      }
      if (!Mapped("doom.wad")) report += "not mapped after the signal; ";
      if (ftruncate(*handle, 0) != 0) return "cannot truncate the target";
      const Marking faulted = Mark(dos_, *handle, {5003});
      report += faulted.failures + WriteCallsOtherThan(faulted, 1);
      if (Mapped("doom.wad")) report += "still mapped after the fault; ";
      return report + CloseAndCompare(*handle, "doom.wad", WithMarks("", {5003}));
    }));
  }
}

// A run of marks handed to the host whole must end exactly as the same marks made one move and
// one write at a time, whatever meets it on the way. Each case is a sequence of steps on the
// target, made once each way on a target made afresh; the accounts of the two must be the same.
struct RunStep {
  enum class Kind { kRun, kTruncate, kFillUp, kWriteAtPosition, kNoteFailure } kind;
  std::vector<uint32_t> offsets;  // of a run
  off_t size = 0;                 // of a truncation
};

RunStep MarksRun(std::vector<uint32_t> offsets) {
  return {RunStep::Kind::kRun, std::move(offsets)};
}
RunStep TruncateTo(off_t size) { return {RunStep::Kind::kTruncate, {}, size}; }
// Takes the room that a truncation gave back, with the file "refill" beside the target.
constexpr RunStep kFillUp{RunStep::Kind::kFillUp, {}};
constexpr RunStep kWriteAtPosition{RunStep::Kind::kWriteAtPosition, {}};
// A failed open, whose account a later write that succeeds forgets.
constexpr RunStep kNoteFailure{RunStep::Kind::kNoteFailure, {}};

// `count` offsets from `first` on, `stride` apart.
std::vector<uint32_t> Spread(uint32_t first, int64_t stride, size_t count) {
  std::vector<uint32_t> offsets;
  for (size_t index = 0; index < count; ++index) {
    offsets.push_back(static_cast<uint32_t>(first + static_cast<int64_t>(index) * stride));
  }
  return offsets;
}

std::vector<uint32_t> Joined(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> offsets;
  for (const std::vector<uint32_t>& part : parts)
    offsets.insert(offsets.end(), part.begin(), part.end());
  return offsets;
}

// What the host's account holds after a step, and the write system calls since the one before:
// the marks by pwrite and the writes made again are the same either way.
std::string AccountAfter(PosixDos& dos, std::optional<uint64_t>& write_calls) {
  const std::optional<HostFailure> failure = dos.LastFailure();
  const std::optional<uint64_t> now = WriteCalls();
  const std::string calls = now && write_calls ? std::to_string(*now - *write_calls) : "?";
  write_calls = now;
  return ", failure " + (failure ? failure->reason : std::string("none")) + ", extended error " +
         std::to_string(CodeOf(dos.GetExtendedError())) + ", " + calls + " write calls; ";
}

// Makes the steps on the target `file`, open on `handle`, with each run handed on whole or, where
// not `whole`, made a mark at a time by the calls that a platform without a way of its own makes;
// then closes it. The account of every step, and the target's bytes.
std::string MarkInSteps(PosixDos& dos, uint16_t handle, const std::string& file,
                        const std::vector<RunStep>& steps, bool whole) {
  std::string account;
  std::optional<uint64_t> write_calls = WriteCalls();
  for (const RunStep& step : steps) {
    switch (step.kind) {
      case RunStep::Kind::kRun: {
        const MarksWritten done = whole ? dos.WriteMarks(handle, step.offsets, kMark)
                                        : dos.DosServices::WriteMarks(handle, step.offsets, kMark);
        account += "run: " + std::to_string(done.count) + " written, stop " +
                   std::to_string(static_cast<int>(done.stop)) + AccountAfter(dos, write_calls);
        break;
      }
      case RunStep::Kind::kTruncate:
        if (truncate(file.c_str(), step.size) != 0) account += "cannot truncate; ";
        break;
      case RunStep::Kind::kFillUp:
        if (!FillUp((fs::path(file).parent_path() / "refill").string())) account += "not full; ";
        // The filling's own writes are none of the run's.
        write_calls = WriteCalls();
        break;
      case RunStep::Kind::kWriteAtPosition: {
        const DosResult<uint16_t> written = dos.WriteHandle(handle, std::span(&kMark, 1));
        account += "write: " + std::to_string(written.value) + " written, error " +
                   std::to_string(CodeOf(written.error)) + AccountAfter(dos, write_calls);
        break;
      }
      case RunStep::Kind::kNoteFailure:
        static_cast<void>(dos.OpenHandle("C:\\MISSING.DAT", 0));
        break;
    }
  }
  account += dos.CloseHandle(handle).failed() ? "close failed" : "closed";
  account += AccountAfter(dos, write_calls);
  std::string bytes = FileContents(file);
  return account + "bytes " + std::to_string(bytes.size()) + ", " +
         std::to_string(std::hash<std::string>{}(bytes));
}

struct RunCase {
  const char* description;
  std::vector<RunStep> steps;
};

// In a child: the steps both ways on `file`, each time made afresh by `make`, on a host of its
// own; "" when the two accounts are the same, else both.
std::string BothWays(const std::string& file, const std::function<bool()>& make,
                     const std::vector<RunStep>& steps) {
  std::string accounts[2];
  for (const bool whole : {true, false}) {
    if (!make()) return "cannot make the target";
    PosixDos dos;
    const DosResult<uint16_t> opened = dos.OpenHandle("C:\\" + file, 1);
    if (opened.failed()) return "cannot open the target";
    if (!Mapped(file)) return "the target is not mapped";
    accounts[whole ? 0 : 1] = MarkInSteps(dos, opened.value, file, steps, whole);
  }
  if (accounts[0] == accounts[1]) return "";
  return "whole: " + accounts[0] + "\nmark by mark: " + accounts[1];
}

// Three marks into each of the first three pages: enough to have each populated, whether it holds
// data or is a hole.
const std::vector<uint32_t> kPopulating = {0, 1, 2, 4096, 4097, 4098, 8192, 8193, 8194};

TEST_F(PosixTargetMappingTest, RunOfMarksEndsAsTheSameMarksMadeOneByOne) {
  // More marks than the log has room for, all into the page that a shrink to 100 leaves
  // straddling the end, past it: stores there vanish until the check when the log is full.
  std::vector<uint32_t> filling_the_log;
  for (size_t index = 0; index < kLoggedWrites + 500; ++index) {
    filling_the_log.push_back(200 + static_cast<uint32_t>(index % 3000));
  }
  const RunCase cases[] = {
      {"all marks into populated pages, then a write where the run left the position",
       {MarksRun(kPopulating), kNoteFailure,
        MarksRun(Joined({Spread(3, 7, 500), Spread(11999, -9, 900)})), kWriteAtPosition}},
      {"mixed with pages not populated yet and marks past the end, which grow the file",
       {MarksRun(kPopulating), MarksRun(Joined({Spread(10, 1, 5),
                                                {40000, 40001, 40002, 40003},
                                                Spread(4200, 5, 5),
                                                {12288, 16390},
                                                Spread(20, 1, 5),
                                                {23990, 23999, 24100, 50000, 12290, 8200}}))}},
      {"the log filling in the middle of a run, after a shrink into the first page",
       {MarksRun(kPopulating), TruncateTo(100), MarksRun(filling_the_log)}},
      {"a shrink between two runs, found before a mark that grows the file",
       {MarksRun(kPopulating), TruncateTo(100), MarksRun({200, 300, 4, 20000, 400})}},
      {"a page lost under a run whose first marks are stores into pages still whole",
       {MarksRun(kPopulating), TruncateTo(4096), MarksRun({10, 11, 4100, 12, 8200, 13})}},
      {"a page lost under a run after a store into the straddling page",
       {MarksRun(kPopulating), TruncateTo(100), MarksRun({10, 200, 4100, 300, 8200})}},
  };
  for (const RunCase& test : cases) {
    SCOPED_TRACE(test.description);
    EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([&]() -> std::string {
      // Its end lies inside its last page.
      return BothWays(
          "doom.wad", [] { return WriteFile("doom.wad", Pattern(24000)); }, test.steps);
    }));
  }
}

// A run of stores makes no write system call.
TEST_F(PosixTargetMappingTest, RunOfMarksIntoPopulatedPagesIsStoresOnly) {
  ASSERT_TRUE(WriteFile("doom.wad", Pattern(12288)));
  std::string report;
  const std::optional<uint16_t> handle = OpenTarget("C:\\DOOM.WAD", report);
  ASSERT_TRUE(handle) << report;
  const std::vector<uint32_t> populating = kPopulating;
  EXPECT_EQ(dos_.WriteMarks(*handle, populating, kMark).count, populating.size());
  const std::vector<uint32_t> stores = Spread(5, 11, 1000);
  const std::optional<uint64_t> before = WriteCalls();
  const MarksWritten done = dos_.WriteMarks(*handle, stores, kMark);
  const std::optional<uint64_t> after = WriteCalls();
  EXPECT_EQ(done.count, stores.size());
  EXPECT_EQ(done.stop, MarksWritten::Stop::kNone);
  if (before && after) {
    EXPECT_EQ(*after - *before, 0u);
  }
  std::string expected = Pattern(12288);
  for (const uint32_t offset : Joined({populating, stores}))
    expected[offset] = static_cast<char>(kMark);
  EXPECT_EQ(CloseAndCompare(*handle, "doom.wad", expected), "");
}

// A full disk in the middle of a run stops it at the first mark that the file system cannot take,
// with the full disk noted, as mark by mark; so does a write made again that meets it, after a
// shrink whose room another file took.
TEST_F(PosixTargetMappingTest, RunOfMarksMeetingAFullDiskEndsAsMarkByMark) {
  const RunCase cases[] = {
      {"a hole in the middle of runs of stores",
       {MarksRun(kPopulating), MarksRun({3, 4099, 8195, 5, 30000, 6, 7}),
        MarksRun({9, 10, 40000})}},
      {"a page lost under a run, the writes made again refused",
       {MarksRun(kPopulating), TruncateTo(4096), kFillUp, MarksRun({10, 4100, 11, 20000, 12})}},
      {"a shrink found before a mark that grows the file, the writes made again refused",
       {MarksRun(kPopulating), TruncateTo(100), kFillUp, MarksRun({200, 20000, 300})}},
  };
  ASSERT_EQ(mkdir("full", 0755), 0);
  for (const RunCase& test : cases) {
    SCOPED_TRACE(test.description);
    EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([&]() -> std::string {
      const std::string mounted = testing::MountPrivately("tmpfs", "full", 0, "size=64k");
      if (!mounted.empty()) return mounted;
      // Three pages of data, then holes up to 64 KiB, and no room left for any page.
      const auto make = [] {
        unlink("full/filler");
        unlink("full/refill");
        unlink("full/doom.wad");
        return WriteFile("full/doom.wad", Pattern(12288)) &&
               truncate("full/doom.wad", 65536) == 0 && FillUp("full/filler");
      };
      return BothWays("full/doom.wad", make, test.steps);
    }));
  }
}

}  // namespace
}  // namespace veldrim
