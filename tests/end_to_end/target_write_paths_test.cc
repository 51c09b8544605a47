// The marks are right whichever way the host writes them: stored through a mapping of the target,
// or by pwrite where the mapping cannot serve (a hole the file system cannot fill, a position past
// the end, a target truncated under the run, a target its owner may not read, a file system
// outside the local ones). Where the kernel counts a run's write system calls, each test also
// checks that the marks went the way it stages: a store makes no system call, a pwrite one. The
// first two writes into each page of the target go by pwrite, which allocates the page as it
// always did; the mapping takes the later ones.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/private_mount.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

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

// The first two marks into each page go by pwrite: into a hole the first allocates the page, and
// the third hole finds no room left. The third mark into a page is a store; the mark past the end
// is not, and goes by pwrite.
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
                std::to_string(3 * page + 1) +
                "); the records before it are marked\n"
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
  EXPECT_MARK_WRITE_CALLS(result, 7);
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
// /proc); none once the run has closed the list or ended.
std::optional<uint64_t> ListOffset(pid_t process, const std::string& list) {
  const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
    if (std::filesystem::read_symlink(entry.path(), error) != list) continue;
    std::ifstream information("/proc/" + std::to_string(process) + "/fdinfo/" +
                              entry.path().filename().string());
    std::string key;
    uint64_t value = 0;
    while (information >> key >> value) {
      if (key == "pos:") return value;
    }
  }
  return std::nullopt;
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

// Another process truncates the target to nothing late in a run of 10,000,000 records. A store
// into a page the file no longer has faults; from then on every mark goes by pwrite, so that none
// is lost and no byte of the old contents comes back. The truncation is timed by how far the run
// has read its list: the records it had not read yet must be marked after it, and those it had
// worked through are gone with it unless listed again.
TEST(TargetWritePathsTest, TargetTruncatedDuringTheRunKeepsEveryLaterMark) {
  constexpr size_t kRecords = 10'000'000;
  constexpr size_t kTargetSize = size_t{16} * 1024 * 1024;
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
  bool truncated = false;
  std::promise<pid_t> started;
  RunOptions options;
  options.started = [&](pid_t process) { started.set_value(process); };
  options.time_limit = std::chrono::seconds(600);
  std::thread truncation([&] {
    const pid_t process = started.get_future().get();
    const std::string list = std::filesystem::canonical(directory.PathOf("white.dat")).string();
    std::optional<uint64_t> offset;
    do {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      offset = ListOffset(process, list);
      if (!offset && kill(process, 0) != 0) return;
    } while (!offset || *offset < list_size / 10 * 9);
    read_before = *offset;
    truncated = truncate(directory.PathOf("doom.wad").c_str(), 0) == 0;
    read_after = ListOffset(process, list).value_or(list_size);
  });
  const RunResult result = RunVeldrim(directory.path(), options);
  truncation.join();
  ASSERT_TRUE(truncated) << "the run ended before the truncation";

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
  // What the host had read but the run not worked through: one block and the run's own buffer.
  const size_t maybe_after =
      FirstRecordFrom(positions, read_before - std::min<uint64_t>(read_before, 65536 + 512 + 32));
  const size_t surely_after = FirstRecordFrom(positions, read_after);
  ASSERT_LT(surely_after, kRecords);
  std::vector<bool> marked_maybe(kTargetSize + 1);
  std::vector<bool> marked_surely(kTargetSize + 1);
  for (size_t record = maybe_after; record < kRecords; ++record) {
    marked_maybe[positions[record]] = true;
    if (record >= surely_after) marked_surely[positions[record]] = true;
  }
  const std::string target = directory.Read("doom.wad");
  ASSERT_LE(target.size(), kTargetSize);
  size_t wrong = 0;
  for (size_t position = 1; position <= kTargetSize; ++position) {
    const char byte = position <= target.size() ? target[position - 1] : '\0';
    const bool right =
        byte == kMark ? marked_maybe[position] : byte == '\0' && !marked_surely[position];
    if (!right && ++wrong <= 5) {
      ADD_FAILURE() << "position " << position << " holds " << static_cast<int>(byte);
    }
  }
  EXPECT_EQ(wrong, 0u);
  const std::optional<uint64_t> calls = MarkWriteCalls(result);
  if (calls) {
    EXPECT_GE(*calls, kRecords - surely_after) << "every later mark by pwrite";
    EXPECT_LE(*calls, kRecords - maybe_after + 2 * kTargetSize / kPageSize)
        << "the earlier ones stored but for the first two into each page";
  }
}

// The superuser could map the file all the same; the host does not bring into memory a file whose
// owner may not read it. Another user cannot even open it for reading and writing.
class UnreadableTargetTest : public ::testing::TestWithParam<std::optional<uid_t>> {};

TEST_P(UnreadableTargetTest, IsWrittenByPwrite) {
  const std::optional<uid_t> user = GetParam();
  if (user && geteuid() != 0) GTEST_SKIP() << "only the superuser can run as another user";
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
  EXPECT_EQ(directory.Read("doom.wad"), WithMarks(Pattern(64), {5, 64, 70}));
  struct stat status;
  ASSERT_EQ(stat(directory.PathOf("doom.wad").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0200u);
  EXPECT_MARK_WRITE_CALLS(result, 3);
}

INSTANTIATE_TEST_SUITE_P(ThisUserAndAnother, UnreadableTargetTest,
                         ::testing::Values(std::nullopt, std::optional<uid_t>(65534)));

struct FileSystemCase {
  const char* type;
  // The first two marks into each page and the one past the end; the others where nothing is
  // mapped.
  uint64_t mark_write_calls;
};

// ramfs keeps its files in the page cache as tmpfs does, but is none of the file systems the host
// knows to map safely: it stands for the network and user-space ones that cannot be staged here.
class FileSystemTest : public ::testing::TestWithParam<FileSystemCase> {};

TEST_P(FileSystemTest, MarksAreRightOnIt) {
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
                         ::testing::Values(FileSystemCase{"tmpfs", 5}, FileSystemCase{"ramfs", 7}),
                         [](const ::testing::TestParamInfo<FileSystemCase>& info) {
                           return std::string(info.param.type);
                         });

}  // namespace
}  // namespace veldrim::end_to_end
