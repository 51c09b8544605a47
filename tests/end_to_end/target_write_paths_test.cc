// The marks are right whichever way the host writes them: stored through a mapping of the target,
// or by pwrite where the mapping cannot serve (a hole the file system cannot fill, a position past
// the end, a target truncated under the run, a target its owner may not read, a file system
// outside the local ones). Where the kernel counts a run's write system calls, each test also
// checks that the marks went the way it stages: a store makes no system call, a pwrite one. The
// mapping takes every write into a page of data; the first two writes into each page of a hole go
// by pwrite, which allocates the page as it always did, and the mapping takes the later ones. A run
// whose last mark was a store writes the byte at that offset once more by pwrite before it closes
// the target, so that a file system that stopped taking writes cannot go unnoticed.
//
// Whatever another process, the file system or a stray signal does during the run, it ends as
// the pwrite path would: the cases paced through a FIFO list compare with a target that is
// written by pwrite alone, the unpaced ones with what the pwrite path may leave, and the ones
// stopped at a system call of the run with what it leaves with the change at one moment.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "end_to_end/loop_mount.h"
#include "end_to_end/private_mount.h"
#include "end_to_end/progress_texts.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"
#include "support/read_to_end.h"
#include "support/superuser.h"

extern char** environ;

namespace veldrim::end_to_end {
namespace {

constexpr char kMark = '\x04';
const size_t kPageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// Bytes that are all distinct from the mark, so that every change shows.
std::string Pattern(size_t length) {
  std::string bytes;
  for (size_t index = 0; index < length; ++index) {
    bytes.push_back(static_cast<char>('A' + index % 26));
  }
  return bytes;
}

// `bytes` with the mark at each 1-based position, grown with zero bytes where one lies past the
// end.
std::string WithMarks(std::string bytes, std::initializer_list<size_t> positions) {
  for (const size_t position : positions) {
    if (position > bytes.size()) bytes.resize(position, '\0');
    bytes[position - 1] = kMark;
  }
  return bytes;
}

std::string Record(size_t position) { return std::to_string(position) + ",0\r\n"; }

// "12,288", as a notice writes a length.
std::string Grouped(size_t number) {
  std::string digits = std::to_string(number);
  for (size_t end = digits.size(); end > 3; end -= 3) digits.insert(end - 3, ",");
  return digits;
}

// The write system calls a run made for its marks: all but one per character of its report and
// one per line on standard error.
std::optional<uint64_t> MarkWriteCalls(const RunResult& result) {
  if (!result.write_calls) return std::nullopt;
  const auto lines = static_cast<uint64_t>(
      std::count(result.standard_error.begin(), result.standard_error.end(), '\n'));
  return *result.write_calls - result.standard_output.size() - lines;
}

#define EXPECT_MARK_WRITE_CALLS(result, count)                          \
  do {                                                                  \
    const std::optional<uint64_t> calls = MarkWriteCalls(result);       \
    if (calls) {                                                        \
      EXPECT_EQ(*calls, static_cast<uint64_t>(count)) << "write calls"; \
    }                                                                   \
  } while (false)

// Writes blocks of a page to a new file at `path` until the file system is full.
bool FillUp(const std::string& path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0) return false;
  const std::string block(kPageSize, 'f');
  while (write(file, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
  }
  const bool full = errno == ENOSPC;
  close(file);
  return full;
}

std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The first two marks into each page of a hole go by pwrite: the first allocates the page, and the
// third hole finds no room left. The third mark into such a page is a store, and so is every mark
// into the page of data, whose last the close writes once more; the mark past the end goes by
// pwrite.
TEST(TargetWritePathsTest, FullFileSystemIsDiskFullAtTheFirstMarkThatDoesNotFit) {
  ScratchDirectory scratch;
  const std::string directory = scratch.PathOf("mounted");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  PrivateMount mount(directory, "tmpfs", "size=" + std::to_string(16 * kPageSize));
  if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();

  const size_t page = kPageSize;
  const std::string list = Record(page + 1) + Record(page + 4) + Record(page + 5) +
                           Record(2 * page + 8) + Record(12 * page + 1) + Record(100) +
                           Record(101) + Record(3 * page + 1) + Record(5);
  WriteFile(mount.PathOf("white.dat"), list);
  // One page of data, then holes up to ten pages.
  WriteFile(mount.PathOf("doom.wad"), Pattern(page));
  ASSERT_EQ(truncate(mount.PathOf("doom.wad").c_str(), static_cast<off_t>(10 * page)), 0);
  // Room for three pages: the two holes marked first and the page past the end.
  ASSERT_TRUE(FillUp(mount.PathOf("filler")));
  const std::string filler = mount.PathOf("filler");
  ASSERT_EQ(
      truncate(filler.c_str(), static_cast<off_t>(std::filesystem::file_size(filler) - 3 * page)),
      0);
  const std::string filler_contents = ReadFile(filler);

  RunOptions options;
  options.mount_namespace_of = mount.holder();
  const RunResult result = RunVeldrim(directory, options);
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Disk full"));
  EXPECT_EQ(result.standard_error,
            "veldrim: doom.wad: No space left on device at record 8 (position " +
                std::to_string(3 * page + 1) + ")" + MarkedUpToTheWrite(7) +
                "\n"
                "veldrim: doom.wad grew from " +
                Grouped(10 * page) + " to " + Grouped(12 * page + 1) + " bytes\n");
  EXPECT_EQ(result.exit_code, 61);

  std::string expected = WithMarks(Pattern(page), {100, 101});
  expected.resize(10 * page, '\0');
  expected = WithMarks(expected, {page + 1, page + 4, page + 5, 2 * page + 8, 12 * page + 1});
  EXPECT_EQ(ReadFile(mount.PathOf("doom.wad")), expected) << "every mark before the full page";
  EXPECT_EQ(ReadFile(mount.PathOf("white.dat")), list);
  EXPECT_EQ(ReadFile(filler), filler_contents);
  EXPECT_EQ(Names(mount.PathOf("")), (std::vector<std::string>{"doom.wad", "filler", "white.dat"}));
  EXPECT_MARK_WRITE_CALLS(result, 6);
}

// Whether the program maps a target in `directory`: on ext2/3/4, xfs, btrfs, tmpfs or f2fs.
bool OnMappableFileSystem(const std::string& directory) {
  constexpr uint32_t kMappable[] = {0xEF53, 0x58465342, 0x9123683E, 0x01021994, 0xF2F52010};
  struct statfs system;
  return statfs(directory.c_str(), &system) == 0 &&
         std::find(std::begin(kMappable), std::end(kMappable),
                   static_cast<uint32_t>(system.f_type)) != std::end(kMappable);
}

// The file offset of the list in the run `process`, as far as its host has read it (from
// /proc); none before the run has opened `target` (the check of the list before the run reads it
// through a descriptor of its own), and none once the run has closed the list or ended.
std::optional<uint64_t> ListOffset(pid_t process, const std::string& list,
                                   const std::string& target) {
  const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
  std::error_code error;
  std::optional<uint64_t> offset;
  bool target_open = false;
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
    const std::filesystem::path file = std::filesystem::read_symlink(entry.path(), error);
    if (file == target) target_open = true;
    if (file != list || offset) continue;
    std::ifstream information("/proc/" + std::to_string(process) + "/fdinfo/" +
                              entry.path().filename().string());
    std::string key;
    uint64_t value = 0;
    while (information >> key >> value) {
      if (key == "pos:") offset = value;
    }
  }
  return target_open ? offset : std::nullopt;
}

// The index of the first record that starts at or after `offset` of the list.
size_t FirstRecordFrom(const std::vector<uint32_t>& positions, uint64_t offset) {
  uint64_t start = 0;
  for (size_t record = 0; record < positions.size(); ++record) {
    if (start >= offset) return record;
    start += Record(positions[record]).size();
  }
  return positions.size();
}

// The writes between two checks of a mapped target's size: where a store since the last check may
// have vanished under a shrink, all of them are made again by pwrite.
constexpr uint64_t kLoggedWrites = 16384;

// For the length of a run: a sanitizer build leaves bus errors to the run's own disposition,
// instead of taking them for its report at start.
class SanitizerLeavesBusErrorsAlone {
 public:
  SanitizerLeavesBusErrorsAlone() {
    const char* const options = getenv("ASAN_OPTIONS");
    if (options != nullptr) saved_ = options;
    setenv("ASAN_OPTIONS", (saved_.value_or("") + ":handle_sigbus=0").c_str(), 1);
  }
  ~SanitizerLeavesBusErrorsAlone() {
    if (saved_) {
      setenv("ASAN_OPTIONS", saved_->c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
  }
  SanitizerLeavesBusErrorsAlone(const SanitizerLeavesBusErrorsAlone&) = delete;
  SanitizerLeavesBusErrorsAlone& operator=(const SanitizerLeavesBusErrorsAlone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// For the length of a test: the run marks record by record, the way whose system calls and pace
// the test stages or counts. The pass that marks a whole list at once has tests of its own.
class MarksRecordByRecord {
 public:
  MarksRecordByRecord() { setenv("VELDRIM_WHOLE_LIST_PASS", "off", 1); }
  ~MarksRecordByRecord() { unsetenv("VELDRIM_WHOLE_LIST_PASS"); }
  MarksRecordByRecord(const MarksRecordByRecord&) = delete;
  MarksRecordByRecord& operator=(const MarksRecordByRecord&) = delete;
};

struct TruncationCase {
  const char* name;
  size_t shrunk_to;
  // A process sends the run a bus error halfway, which the run started with ignored.
  bool stray_bus_error;
};

void PrintTo(const TruncationCase& test, std::ostream* stream) { *stream << test.name; }

// Another process shrinks the target late in a run of 10,000,000 records. To nothing, a store
// into a page the file no longer has faults; from then on every mark goes by pwrite, so that none
// is lost and no byte of the old contents comes back. The bus-error handler is still in place
// after a bus error that a process sent. Inside the last page, no store faults: stores past the
// new end vanish until a check of the size finds the shrink, and then they are made again. The
// truncation is timed by how far the run has read its list: the records it had not read yet must
// be marked after it, and those it had worked through are gone with it past the new end unless
// listed again; the file grows back to the last mark past the end, as pwrite makes it grow.
class TargetTruncatedDuringTheRunTest : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(TargetTruncatedDuringTheRunTest, KeepsEveryLaterMark) {
  const MarksRecordByRecord record_by_record;
  constexpr size_t kRecords = 10'000'000;
  constexpr size_t kTargetSize = size_t{16} * 1024 * 1024;
  const size_t shrunk_to = GetParam().shrunk_to;
  ScratchDirectory directory;
  if (!OnMappableFileSystem(directory.path())) {
    GTEST_SKIP() << "the temporary directory is on a file system that the program does not map";
  }
  WriteFile(directory.PathOf("doom.wad"), std::string(kTargetSize, 'x'));
  // Random positions over the whole target: every page is stored into long before the truncation.
  std::vector<uint32_t> positions(kRecords);
  std::mt19937_64 generator(20240101);
  uint64_t list_size = 0;
  {
    std::ofstream list(directory.PathOf("white.dat"), std::ios::binary);
    std::string text;
    for (uint32_t& position : positions) {
      position = 1 + static_cast<uint32_t>(
                         (static_cast<unsigned __int128>(generator()) * kTargetSize) >> 64);
      text += Record(position);
      if (text.size() >= 1 << 20 || &position == &positions.back()) {
        list.write(text.data(), static_cast<std::streamsize>(text.size()));
        list_size += text.size();
        text.clear();
      }
    }
    ASSERT_TRUE(list.good());
  }

  // How far the run had read its list just before the truncation and just after it.
  uint64_t read_before = 0;
  uint64_t read_after = 0;
  bool sent = false;
  bool truncated = false;
  std::promise<pid_t> started;
  RunOptions options;
  options.started = [&](pid_t process) { started.set_value(process); };
  options.time_limit = std::chrono::seconds(600);
  if (GetParam().stray_bus_error) options.ignored_signals = {SIGBUS};
  std::thread truncation([&] {
    const pid_t process = started.get_future().get();
    const std::string list = std::filesystem::canonical(directory.PathOf("white.dat")).string();
    const std::string target = std::filesystem::canonical(directory.PathOf("doom.wad")).string();
    // The offset of the list once the run has read `tenths` tenths of it; none once it has ended.
    const auto read_to = [&](uint64_t tenths) -> std::optional<uint64_t> {
      std::optional<uint64_t> offset;
      do {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        offset = ListOffset(process, list, target);
        if (!offset && kill(process, 0) != 0) return std::nullopt;
      } while (!offset || *offset < list_size / 10 * tenths);
      return offset;
    };
    if (GetParam().stray_bus_error) {
      if (!read_to(5)) return;
      sent = kill(process, SIGBUS) == 0;
    }
    const std::optional<uint64_t> offset = read_to(9);
    if (!offset) return;
    read_before = *offset;
    truncated = truncate(directory.PathOf("doom.wad").c_str(), static_cast<off_t>(shrunk_to)) == 0;
    read_after = ListOffset(process, list, target).value_or(list_size);
  });
  std::optional<SanitizerLeavesBusErrorsAlone> sanitizer;
  if (GetParam().stray_bus_error) sanitizer.emplace();
  const RunResult result = RunVeldrim(directory.path(), options);
  sanitizer.reset();
  truncation.join();
  ASSERT_EQ(sent, GetParam().stray_bus_error) << "the run ended before the bus error";
  ASSERT_TRUE(truncated) << "the run ended before the truncation";

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
  // What the host had read but the run not worked through: one block and the run's own buffer.
  // The check before the host read of that block found the file whole.
  const size_t maybe_after =
      FirstRecordFrom(positions, read_before - std::min<uint64_t>(read_before, 65536 + 512 + 32));
  const size_t surely_after = FirstRecordFrom(positions, read_after);
  ASSERT_LT(surely_after, kRecords);
  std::vector<bool> marked_ever(kTargetSize + 1);
  std::vector<bool> marked_maybe(kTargetSize + 1);
  std::vector<bool> marked_surely(kTargetSize + 1);
  size_t end_maybe = shrunk_to;
  size_t end_surely = shrunk_to;
  for (size_t record = 0; record < kRecords; ++record) {
    const uint32_t position = positions[record];
    marked_ever[position] = true;
    if (record < maybe_after) continue;
    marked_maybe[position] = true;
    end_maybe = std::max<size_t>(end_maybe, position);
    if (record < surely_after) continue;
    marked_surely[position] = true;
    end_surely = std::max<size_t>(end_surely, position);
  }
  const std::string target = directory.Read("doom.wad");
  EXPECT_GE(target.size(), end_surely) << "grown to the last mark past the new end";
  EXPECT_LE(target.size(), end_maybe);
  size_t wrong = 0;
  for (size_t position = 1; position <= kTargetSize; ++position) {
    const char byte = position <= target.size() ? target[position - 1] : '\0';
    // Before the new end the old contents stay where no later mark is; past it, only marks made
    // after the truncation are there.
    const bool kept = position <= shrunk_to;
    const char unmarked = kept ? 'x' : '\0';
    const bool right = byte == kMark ? (kept ? marked_ever[position] : marked_maybe[position])
                                     : byte == unmarked && !marked_surely[position];
    if (!right && ++wrong <= 5) {
      ADD_FAILURE() << "position " << position << " holds " << static_cast<int>(byte);
    }
  }
  EXPECT_EQ(wrong, 0u);
  const std::optional<uint64_t> calls = MarkWriteCalls(result);
  if (calls) {
    EXPECT_GE(*calls, kRecords - surely_after) << "every later mark by pwrite";
    // One more for each block of the list that the host read, the writes since the last check
    // made again, and the byte stored last written again before the close.
    EXPECT_LE(*calls, kRecords - maybe_after + 2 * kTargetSize / kPageSize + read_before / 65536 +
                          kLoggedWrites + 2)
        << "the earlier ones stored but for the first two into each page";
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShrunkByAnotherProcess, TargetTruncatedDuringTheRunTest,
    ::testing::Values(TruncationCase{"ToNothing", 0, false},
                      TruncationCase{"ToNothingAfterAStrayBusError", 0, true},
                      TruncationCase{"InsideTheLastPage", size_t{16} * 1024 * 1024 - 2000 - 3,
                                     false}),
    [](const ::testing::TestParamInfo<TruncationCase>& info) { return info.param.name; });

// The superuser could map the file all the same; the host does not bring into memory a file whose
// owner may not read it. Another user cannot even open it for reading and writing.
class UnreadableTargetTest : public ::testing::TestWithParam<std::optional<uid_t>> {};

TEST_P(UnreadableTargetTest, IsWrittenByPwrite) {
  const std::optional<uid_t> user = GetParam();
  if (user && !testing::IsSuperuser()) {
    GTEST_SKIP() << testing::NeedsSuperuser("run the program as another user");
  }
  ScratchDirectory directory;
  directory.Write("white.dat", "5,0\r\n64,0\r\n70,0\r\n");
  directory.Write("doom.wad", Pattern(64), 0200);
  if (user) {
    ASSERT_EQ(chown(directory.PathOf("doom.wad").c_str(), *user, *user), 0);
    ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  }
  RunOptions options;
  options.user = user;
  const RunResult result = RunVeldrim(directory.path(), options);
  if (result.exit_code == 127) GTEST_SKIP() << "the program cannot be run by another user here";
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "veldrim: doom.wad grew from 64 to 70 bytes\n");
  EXPECT_EQ(result.exit_code, 0);
  struct stat status;
  ASSERT_EQ(stat(directory.PathOf("doom.wad").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0200u);
  // Only the superuser may read back a file that its owner may not read.
  ASSERT_EQ(chmod(directory.PathOf("doom.wad").c_str(), 0600), 0);
  EXPECT_EQ(directory.Read("doom.wad"), WithMarks(Pattern(64), {5, 64, 70}));
  EXPECT_MARK_WRITE_CALLS(result, 3);
}

INSTANTIATE_TEST_SUITE_P(ThisUserAndAnother, UnreadableTargetTest,
                         ::testing::Values(std::nullopt, std::optional<uid_t>(65534)));

struct FileSystemCase {
  const char* type;
  // Where the target is mapped, the first mark (after the first read of the list), the one past
  // the end and the last stored once more; every mark where nothing is mapped.
  uint64_t mark_write_calls;
};

void PrintTo(const FileSystemCase& test, std::ostream* stream) { *stream << test.type; }

// ramfs keeps its files in the page cache as tmpfs does, but is none of the file systems the host
// knows to map safely: it stands for the network and user-space ones that cannot be staged here.
class FileSystemTest : public ::testing::TestWithParam<FileSystemCase> {};

TEST_P(FileSystemTest, MarksAreRightOnIt) {
  const MarksRecordByRecord record_by_record;
  ScratchDirectory scratch;
  const std::string directory = scratch.PathOf("mounted");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  PrivateMount mount(directory, GetParam().type, "");
  if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();
  WriteFile(mount.PathOf("white.dat"), Record(1) + Record(kPageSize + 1) + Record(3 * kPageSize) +
                                           Record(2) + Record(kPageSize + 2) + Record(3) +
                                           Record(kPageSize + 3));
  WriteFile(mount.PathOf("doom.wad"), Pattern(2 * kPageSize));

  RunOptions options;
  options.mount_namespace_of = mount.holder();
  const RunResult result = RunVeldrim(directory, options);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "veldrim: doom.wad grew from " + Grouped(2 * kPageSize) +
                                       " to " + Grouped(3 * kPageSize) + " bytes\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFile(mount.PathOf("doom.wad")),
            WithMarks(Pattern(2 * kPageSize),
                      {1, kPageSize + 1, 3 * kPageSize, 2, kPageSize + 2, 3, kPageSize + 3}));
  EXPECT_MARK_WRITE_CALLS(result, GetParam().mark_write_calls);
}

INSTANTIATE_TEST_SUITE_P(LocalAndOther, FileSystemTest,
                         ::testing::Values(FileSystemCase{"tmpfs", 3}, FileSystemCase{"ramfs", 7}),
                         [](const ::testing::TestParamInfo<FileSystemCase>& info) {
                           return std::string(info.param.type);
                         });

// Whether `process` sleeps in a read with nothing left in the pipe that `writer` feeds: it has
// worked through all that was sent and waits for more.
bool WaitsForMore(pid_t process, int writer) {
  int unread = 0;
  if (ioctl(writer, FIONREAD, &unread) != 0 || unread != 0) return false;
  const std::string directory = "/proc/" + std::to_string(process);
  std::ifstream status_file(directory + "/stat");
  std::string status;
  std::getline(status_file, status);
  const size_t name_end = status.rfind(')');
  if (name_end == std::string::npos || status.compare(name_end, 3, ") S") != 0) return false;
  std::ifstream call_file(directory + "/syscall");
  std::string call;
  call_file >> call;
  return call == std::to_string(SYS_read);
}

// The run's position list, a FIFO fed in parts: each part is sent when the run has worked through
// the one before.
class PacedList {
 public:
  // The FIFO at `path` must exist; it is opened for writing once the run has it open.
  explicit PacedList(const std::string& path)
      : writer_(OpenFifoForWriting(path, std::chrono::seconds(20))) {}
  ~PacedList() { End(); }
  PacedList(const PacedList&) = delete;
  PacedList& operator=(const PacedList&) = delete;

  // Sends `text`; false when that fails.
  bool Write(std::string_view text) {
    return writer_ >= 0 &&
           write(writer_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Sends `text` and waits until `process` has worked through it; false when that fails.
  bool Send(std::string_view text, pid_t process) {
    if (!Write(text)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!WaitsForMore(process, writer_)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The end of the list.
  void End() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }

 private:
  int writer_;
};

// A run in a thread of its own, with its list on a FIFO, in the mount namespace of `holder`.
class PacedRun {
 public:
  PacedRun(const std::string& directory, pid_t holder, std::vector<int> ignored_signals = {}) {
    options_.mount_namespace_of = holder;
    options_.ignored_signals = std::move(ignored_signals);
    options_.time_limit = std::chrono::seconds(60);
    options_.started = [this](pid_t process) { started_.set_value(process); };
    thread_ = std::thread([this, directory] { result_ = RunVeldrim(directory, options_); });
    process_ = started_.get_future().get();
  }
  ~PacedRun() {
    if (thread_.joinable()) thread_.join();
  }
  PacedRun(const PacedRun&) = delete;
  PacedRun& operator=(const PacedRun&) = delete;

  pid_t process() const { return process_; }
  // Waits for the end of the run: the list must have ended.
  const RunResult& Finish() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  RunOptions options_;
  std::promise<pid_t> started_;
  std::thread thread_;
  pid_t process_ = -1;
  RunResult result_;
};

// A target that can be mapped (owner may read it) or one written by pwrite alone.
constexpr mode_t kMappedTarget = 0644;
constexpr mode_t kWrittenByPwrite = 0200;

struct PacedCase {
  const char* name;
  const char* type;  // of the file system
  mode_t target_mode;
};

void PrintTo(const PacedCase& test, std::ostream* stream) { *stream << test.name; }

std::string PacedCaseName(const ::testing::TestParamInfo<PacedCase>& info) {
  return info.param.name;
}

// Runs coreutils' truncate on doom.wad in `directory`, as a user would, to `size`: it opens the
// file without blocking. Empty when it succeeded, else what it reported.
std::string TruncateCommand(const std::string& directory, const std::string& size) {
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return std::string("no pipe: ") + strerror(errno);
  const pid_t child = fork();
  if (child == 0) {
    dup2(error_pipe[1], STDERR_FILENO);
    if (chdir(directory.c_str()) == 0) {
      execlp("truncate", "truncate", "-s", size.c_str(), "doom.wad", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  close(error_pipe[1]);
  const std::string report = veldrim::testing::ReadToEnd(error_pipe[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return "cannot run truncate";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return report.empty() ? "truncate failed" : report;
}

// Another process (coreutils' truncate) shrinks the target to a size inside a page between two
// parts of the list, and succeeds: the run holds nothing that makes another program wait or
// fail. The marks after it land past the new end, inside the page that straddles it. The file
// grows again to the last of them, as pwrite makes it grow.
class ShrunkTargetTest : public ::testing::TestWithParam<PacedCase> {};

TEST_P(ShrunkTargetTest, EveryMarkAfterTheShrinkReachesTheFile) {
  ScratchDirectory scratch;
  const std::string directory = scratch.PathOf("mounted");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  const MountedFileSystem mount(directory, GetParam().type);
  if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();
  ASSERT_EQ(mkfifo(mount.PathOf("white.dat").c_str(), 0644), 0);
  WriteFile(mount.PathOf("doom.wad"), Pattern(3 * kPageSize), GetParam().target_mode);

  PacedRun run(directory, mount.holder());
  PacedList list(mount.PathOf("white.dat"));
  // The third mark into the first page is a store where the target is mapped.
  const bool before = list.Send(Record(1) + Record(2) + Record(3), run.process());
  const std::string shrunk = before ? TruncateCommand(mount.PathOf(""), "100") : "";
  const bool after =
      before && shrunk.empty() && list.Send(Record(200) + Record(kPageSize), run.process());
  list.End();
  const RunResult& result = run.Finish();
  ASSERT_TRUE(before) << "the run did not take the first part of its list";
  ASSERT_EQ(shrunk, "") << "another program must not fail because the run has the target";
  EXPECT_TRUE(after) << "the run did not take the second part of its list";

  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFile(mount.PathOf("doom.wad")), WithMarks(Pattern(100), {1, 2, 3, 200, kPageSize}));
}

INSTANTIATE_TEST_SUITE_P(MappedFileSystems, ShrunkTargetTest,
                         ::testing::Values(PacedCase{"tmpfs", "tmpfs", kMappedTarget},
                                           PacedCase{"ext4", "ext4", kMappedTarget},
                                           PacedCase{"xfs", "xfs", kMappedTarget},
                                           PacedCase{"btrfs", "btrfs", kMappedTarget},
                                           PacedCase{"tmpfs_written_by_pwrite", "tmpfs",
                                                     kWrittenByPwrite}),
                         PacedCaseName);

// A system call of a traced run, at its entry or at its exit.
struct TracedCall {
  bool entry = false;
  uint64_t number = 0;
  std::array<uint64_t, 6> arguments{};
};

// Runs the program in `directory` of the mount namespace of `holder`, stopped (by ptrace) at the
// entry and the exit of each of its system calls, where `at` is called before the run goes on:
// what it does falls exactly between two calls of the run. A run that cannot be traced here has
// exit code 125.
RunResult TracedRun(const std::string& directory, pid_t holder,
                    const std::function<void(const TracedCall&)>& at) {
  RunResult result;
  int output[2];
  int errors[2];
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipes: " << strerror(errno);
    return result;
  }
  const std::string name_space = "/proc/" + std::to_string(holder) + "/ns/mnt";
  static char program[] = VELDRIM_EXECUTABLE;
  char* const arguments[] = {program, nullptr};
  const pid_t child = fork();
  if (child == 0) {
    const int joined = open(name_space.c_str(), O_RDONLY | O_CLOEXEC);
    const int input = open("/dev/null", O_RDONLY);
    if (joined < 0 || setns(joined, CLONE_NEWNS) != 0 || chdir(directory.c_str()) != 0 ||
        input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(output[1], STDOUT_FILENO) < 0 ||
        dup2(errors[1], STDERR_FILENO) < 0) {
      _exit(124);
    }
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    raise(SIGSTOP);
    execve(program, arguments, environ);
    _exit(127);
  }
  close(output[1]);
  close(errors[1]);
  int status = 0;
  bool traced = child > 0 && waitpid(child, &status, 0) == child && WIFSTOPPED(status) &&
                ptrace(PTRACE_SETOPTIONS, child, nullptr,
                       PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) == 0;
  TracedCall call;
  int signal_number = 0;
  while (traced && !WIFEXITED(status) && !WIFSIGNALED(status)) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, signal_number) != 0 ||
        waitpid(child, &status, 0) != child) {
      traced = false;
      break;
    }
    signal_number = 0;
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info information{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof information, &information) <= 0) continue;
      call.entry = information.op == PTRACE_SYSCALL_INFO_ENTRY;
      if (call.entry) {
        call.number = information.entry.nr;
        std::copy(std::begin(information.entry.args), std::end(information.entry.args),
                  call.arguments.begin());
      }
      at(call);
    } else if (WSTOPSIG(status) != SIGTRAP) {
      // A signal for the run, delivered as it comes; the stop at the exec is the tracer's own.
      signal_number = WSTOPSIG(status);
    }
  }
  if (!traced && child > 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  result.standard_output = veldrim::testing::ReadToEnd(output[0]);
  result.standard_error = veldrim::testing::ReadToEnd(errors[0]);
  close(output[0]);
  close(errors[0]);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// "" where `bytes` are `expected`; else their lengths and the first positions (from 1) where
// they differ, with the byte there.
std::string Difference(const std::string& bytes, const std::string& expected) {
  std::string report;
  if (bytes.size() != expected.size()) {
    report +=
        std::to_string(bytes.size()) + " bytes, not " + std::to_string(expected.size()) + "; ";
  }
  int shown = 0;
  for (size_t index = 0; index < std::min(bytes.size(), expected.size()) && shown < 5; ++index) {
    if (bytes[index] == expected[index]) continue;
    report += "position " + std::to_string(index + 1) + " holds " +
              std::to_string(static_cast<unsigned char>(bytes[index])) + "; ";
    ++shown;
  }
  return report;
}

// Sets the size of the file at `path` to `size`, as another process: false where that fails.
bool Resize(const std::string& path, off_t size) { return truncate(path.c_str(), size) == 0; }

// Another process changes the size of the target between two checks of a run, stopped at one of
// the run's system calls: the target ends as plain pwrites in list order leave it with the
// change placed at one moment of the run, one that may be that of the change.
class SizeChangedBetweenTwoChecksTest : public ::testing::TestWithParam<const char*> {};

// The shrink to 100 after the mark at 8193 (a pwrite into a hole) leaves the page of data
// straddling the end: the mark at 2001, a store there past the end, vanishes, and the growth back
// to 16,384 before the mark at 12289 would zero it where the store stayed lost. Plain pwrites
// leave that mark there. The list is the three alone, or the three after two marks into the page
// of data, the second a store, so that the run watches the target before the shrink.
TEST_P(SizeChangedBetweenTwoChecksTest, ShrinkUndoneBeforeTheCheckLosesNoMark) {
  ScratchDirectory scratch;
  const std::string directory = scratch.PathOf("mounted");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  const MountedFileSystem mount(directory, GetParam());
  if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();
  const std::string target = mount.PathOf("doom.wad");
  for (const bool stores_first : {false, true}) {
    SCOPED_TRACE(stores_first ? "after two marks into the page of data" : "the three alone");
    WriteFile(mount.PathOf("white.dat"), (stores_first ? Record(5) + Record(6) : "") +
                                             Record(8193) + Record(2001) + Record(12289));
    WriteFile(target, Pattern(4096));
    ASSERT_EQ(truncate(target.c_str(), 16384), 0);

    bool shrunk = false;
    bool grown = false;
    const RunResult result = TracedRun(directory, mount.holder(), [&](const TracedCall& call) {
      if (call.number != SYS_pwrite64) return;
      if (!call.entry && call.arguments[3] == 8192) shrunk = Resize(target, 100);
      if (call.entry && call.arguments[3] == 12288 && shrunk) grown = Resize(target, 16384);
    });
    if (result.exit_code == 125) GTEST_SKIP() << "the run cannot be traced here";
    ASSERT_TRUE(shrunk) << "no pwrite of the mark at 8193";
    ASSERT_TRUE(grown) << "no pwrite of the mark at 12289";

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.exit_code, 0);
    std::string expected = Pattern(100);
    expected.resize(16384, '\0');
    if (stores_first) expected = WithMarks(expected, {5, 6});
    const std::string bytes = ReadFile(target);
    // The mark at 8193 is cut where the change comes after it, and there where it comes before.
    EXPECT_TRUE(bytes == WithMarks(expected, {2001, 12289}) ||
                bytes == WithMarks(expected, {8193, 2001, 12289}))
        << "position 2001 holds " << (bytes.size() > 2000 ? static_cast<int>(bytes[2000]) : -1)
        << ", position 8193 " << (bytes.size() > 8192 ? static_cast<int>(bytes[8192]) : -1);
  }
}

// The first mark (a pwrite, the first write after the read of the list) and the second (a store
// into the third page) are made; the shrink to 4,096 before the third takes their page away, and
// the fourth, a store there, faults. Both are past the new end, so they came before the shrink:
// plain pwrites leave them cut, and so does the run.
TEST_P(SizeChangedBetweenTwoChecksTest, MarksCutByAShrinkStayCut) {
  const MarksRecordByRecord record_by_record;
  ScratchDirectory scratch;
  const std::string directory = scratch.PathOf("mounted");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  const MountedFileSystem mount(directory, GetParam());
  if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();
  WriteFile(mount.PathOf("white.dat"), Record(10000) + Record(10001) + Record(101) + Record(10003));
  const std::string target = mount.PathOf("doom.wad");
  WriteFile(target, Pattern(16384));

  // The pages of the second mark and the third are populated before their stores.
  int populated = 0;
  bool shrunk = false;
  SanitizerLeavesBusErrorsAlone sanitizer;
  const RunResult result = TracedRun(directory, mount.holder(), [&](const TracedCall& call) {
    if (call.entry && call.number == SYS_madvise && call.arguments[2] == MADV_POPULATE_WRITE &&
        ++populated == 2) {
      shrunk = Resize(target, 4096);
    }
  });
  if (result.exit_code == 125) GTEST_SKIP() << "the run cannot be traced here";
  ASSERT_TRUE(shrunk) << "no populate before the third mark";

  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  std::string expected = Pattern(4096);
  expected.resize(10003, '\0');
  EXPECT_EQ(Difference(ReadFile(target), WithMarks(expected, {101, 10003})), "");
}

INSTANTIATE_TEST_SUITE_P(MappedFileSystems, SizeChangedBetweenTwoChecksTest,
                         ::testing::Values("tmpfs", "ext4", "xfs", "btrfs"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// Stops every write of the file system mounted on `directory` at once, without flushing its log:
// what xfs_io's shutdown command does, on xfs and ext4 alike. Empty once done, else why not.
std::string ShutDown(const std::string& directory) {
  constexpr unsigned long kShutDown = _IOR('X', 125, uint32_t);
  constexpr uint32_t kWithoutLogFlush = 2;
  const int file_system = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file_system < 0) return std::string("cannot open the mount point: ") + strerror(errno);
  uint32_t flags = kWithoutLogFlush;
  const int result = ioctl(file_system, kShutDown, &flags);
  const int error_number = errno;
  close(file_system);
  if (result != 0)
    return std::string("cannot shut the file system down: ") + strerror(error_number);
  return "";
}

// On a file system of `type`, a run marks three bytes of the first page of a target with
// `target_mode` (a store for the third where the target is mapped), then the file system is shut
// down, then the run gets two more marks for the same page.
RunResult RunUntilShutDown(const std::string& type, mode_t target_mode) {
  ScratchDirectory scratch;
  const std::string directory = scratch.PathOf("mounted");
  EXPECT_EQ(mkdir(directory.c_str(), 0755), 0);
  const MountedFileSystem mount(directory, type);
  if (!mount.failure().empty()) {
    ADD_FAILURE() << mount.failure();
    return {};
  }
  // The list stays outside: the file system that is shut down would refuse the FIFO's times too.
  EXPECT_EQ(mkfifo(scratch.PathOf("white.dat").c_str(), 0644), 0);
  EXPECT_EQ(symlink(scratch.PathOf("white.dat").c_str(), mount.PathOf("white.dat").c_str()), 0);
  WriteFile(mount.PathOf("doom.wad"), Pattern(3 * kPageSize), target_mode);

  PacedRun run(directory, mount.holder());
  PacedList list(scratch.PathOf("white.dat"));
  const bool before = list.Send(Record(1) + Record(2) + Record(3), run.process());
  const std::string shut_down = before ? ShutDown(mount.PathOf("")) : "";
  EXPECT_TRUE(before) << "the run did not take the first part of its list";
  EXPECT_EQ(shut_down, "");
  // The run ends at the first of them.
  EXPECT_TRUE(before && shut_down.empty() && list.Write(Record(4) + Record(5))) << strerror(errno);
  list.End();
  return run.Finish();
}

// The file system stops taking writes after a page of the target was populated and stored into:
// the next mark is refused as its pwrite would be, with an input/output error (the critical error
// 0Ch) at the write, and the run ends as it ends without the mapping.
class ShutDownFileSystemTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ShutDownFileSystemTest, NextMarkIsADeviceIoErrorAsByPwrite) {
  {
    ScratchDirectory probe;
    const std::string directory = probe.PathOf("mounted");
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    const MountedFileSystem mount(directory, GetParam());
    if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();
    const std::string shut_down = ShutDown(mount.PathOf(""));
    if (!shut_down.empty()) GTEST_SKIP() << shut_down;
  }
  const RunResult mapped = RunUntilShutDown(GetParam(), kMappedTarget);
  const RunResult by_pwrite = RunUntilShutDown(GetParam(), kWrittenByPwrite);

  EXPECT_EQ(mapped.signal, 0);
  EXPECT_TRUE(mapped.standard_output.starts_with(
      "\r\nDevice I/O error in module VELDRIM  at address 1B4F:009E\r\n"))
      << mapped.standard_output;
  EXPECT_TRUE(mapped.standard_error.starts_with(
      "veldrim: doom.wad: Input/output error at record 4 (position 4)" + MarkedUpToTheWrite(3) +
      "\n"))
      << mapped.standard_error;
  EXPECT_EQ(mapped.exit_code, 57);
  // A file system that refuses the close as well has it reported again, either way.
  EXPECT_EQ(mapped.standard_output, by_pwrite.standard_output);
  EXPECT_EQ(mapped.standard_error, by_pwrite.standard_error);
  EXPECT_EQ(mapped.exit_code, by_pwrite.exit_code);
}

INSTANTIATE_TEST_SUITE_P(ShutDownMidway, ShutDownFileSystemTest, ::testing::Values("ext4", "xfs"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A process sends the run a bus error, which the run started with ignored: it is ignored, and the
// handler stays in place for what it is there for, so that a truncation of the target after it
// loses no mark.
TEST(StraySignalTest, IgnoredBusErrorIsIgnoredAndTheMarksStayRight) {
  ScratchDirectory scratch;
  const std::string directory = scratch.PathOf("mounted");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  const MountedFileSystem mount(directory, "tmpfs");
  if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();
  ASSERT_EQ(mkfifo(mount.PathOf("white.dat").c_str(), 0644), 0);
  WriteFile(mount.PathOf("doom.wad"), Pattern(3 * kPageSize));

  std::optional<SanitizerLeavesBusErrorsAlone> sanitizer(std::in_place);
  PacedRun run(directory, mount.holder(), {SIGBUS});
  sanitizer.reset();
  PacedList list(mount.PathOf("white.dat"));
  const size_t page = kPageSize;
  const bool before =
      list.Send(Record(page + 1) + Record(page + 2) + Record(page + 3), run.process());
  const bool sent = before && kill(run.process(), SIGBUS) == 0;
  const bool truncated = sent && truncate(mount.PathOf("doom.wad").c_str(), 0) == 0;
  const bool after = truncated && list.Send(Record(page + 4) + Record(100), run.process());
  list.End();
  const RunResult& result = run.Finish();
  ASSERT_TRUE(before) << "the run did not take the first part of its list";
  ASSERT_TRUE(sent) << strerror(errno);
  EXPECT_TRUE(truncated) << strerror(errno);
  EXPECT_TRUE(after) << "the run did not take the second part of its list";

  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFile(mount.PathOf("doom.wad")), WithMarks("", {page + 4, 100}));
}

}  // namespace
}  // namespace veldrim::end_to_end
