// --backup on real file systems: a copy that a signal interrupts leaves nothing behind, and the
// copy of a sparse target keeps its holes.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "end_to_end/loop_mount.h"
#include "end_to_end/private_mount.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

RunOptions Backup() {
  RunOptions options;
  options.arguments = {"--backup"};
  return options;
}

// Bytes that no run of zeros or of one value could pass for.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t index = 0; index < size; ++index) {
    bytes[index] = static_cast<char>(1 + index * 7 % 251);
  }
  return bytes;
}

std::optional<struct stat> StatusOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

// The process's state letter from /proc; 0 once it is gone.
char StateOf(pid_t process) {
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  std::getline(file, line);
  const size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? 0 : line[name_end + 2];
}

// The size of a file in `directory` (a path without links) that `process` holds open and that
// is none of `others`: the copy that it is making.
std::optional<off_t> SizeOfCopyInTheMaking(pid_t process, const std::string& directory,
                                           const std::vector<ino_t>& others) {
  const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
  DIR* listing = opendir(descriptors.c_str());
  if (listing == nullptr) return std::nullopt;
  std::optional<off_t> size;
  while (const dirent* entry = readdir(listing)) {
    const std::string descriptor = descriptors + "/" + entry->d_name;
    char target[4096];
    const ssize_t length = readlink(descriptor.c_str(), target, sizeof target);
    const std::optional<struct stat> status = StatusOf(descriptor);
    if (length <= 0 ||
        !std::string_view(target, static_cast<size_t>(length)).starts_with(directory + "/")) {
      continue;
    }
    if (status && std::find(others.begin(), others.end(), status->st_ino) == others.end()) {
      size = status->st_size;
    }
  }
  closedir(listing);
  return size;
}

// Stops `process` again and again until it is caught with its copy begun and not yet whole, then
// sends it `signal_number` and lets it go on. False when it ended first.
bool SignalDuringTheCopy(pid_t process, const ScratchDirectory& directory, int signal_number) {
  const std::optional<struct stat> target = StatusOf(directory.PathOf("doom.wad"));
  const std::optional<struct stat> list = StatusOf(directory.PathOf("white.dat"));
  char* const resolved = realpath(directory.path().c_str(), nullptr);
  if (!target || !list || resolved == nullptr) return false;
  const std::string real_directory = resolved;
  free(resolved);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    kill(process, SIGSTOP);
    for (char state = StateOf(process); state != 'T'; state = StateOf(process)) {
      if (state == 'Z' || state == 0) return false;
    }
    const std::optional<off_t> copied =
        SizeOfCopyInTheMaking(process, real_directory, {target->st_ino, list->st_ino});
    const bool caught = copied && *copied < target->st_size;
    if (caught) kill(process, signal_number);
    kill(process, SIGCONT);
    if (caught) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return false;
}

// Whether the file system of `directory` can make a file that no name leads to (O_TMPFILE).
bool MakesUnnamedFiles(const std::string& directory) {
  const int made = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (made < 0) return false;
  close(made);
  return true;
}

class InterruptedBackupTest : public ::testing::TestWithParam<int> {};

// Whatever signal ends the run while it copies, nothing of the copy stays: no doom.wad.orig,
// which the next run would refuse to replace and a user might restore from, and no other file.
TEST_P(InterruptedBackupTest, LeavesNoCopyAndTheNextBackupIsMade) {
  const int signal_number = GetParam();
  if (signal_number == SIGKILL && !MakesUnnamedFiles(ScratchDirectory().path())) {
    GTEST_SKIP() << "no file without a name here: SIGKILL leaves the copy's temporary name";
  }
  // Data throughout, so that the copy takes a while on a file system without reflinks.
  const std::string bytes = Pattern(size_t{64} << 20);
  std::optional<ScratchDirectory> directory;
  bool interrupted = false;
  RunResult result;
  for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
    directory.emplace();
    directory->Write("white.dat", "1,0\r\n");
    directory->Write("doom.wad", bytes);
    RunOptions options = Backup();
    options.started = [&](pid_t process) {
      interrupted = SignalDuringTheCopy(process, *directory, signal_number);
    };
    result = RunVeldrim(directory->path(), options);
  }
  if (!interrupted) GTEST_SKIP() << "the copy was always whole before the run could be stopped";

  EXPECT_EQ(result.signal, signal_number) << result.standard_error;
  EXPECT_EQ(directory->Names(), (std::vector<std::string>{"doom.wad", "white.dat"}));
  EXPECT_TRUE(directory->Read("doom.wad") == bytes) << "the target changed";

  const RunResult next = RunVeldrim(directory->path(), Backup());
  EXPECT_EQ(next.exit_code, 0) << next.standard_error;
  EXPECT_TRUE(directory->Read("doom.wad.orig") == bytes) << "the next copy is not whole";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedBackupTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

struct Extent {
  off_t start;
  size_t length;
};

class SparseBackupTest : public ::testing::TestWithParam<const char*> {};

// A target that is mostly holes, and ends in one: its copy holds the same bytes and allocates
// about the blocks that it does, a block more at most for each stretch of data.
TEST_P(SparseBackupTest, CopyKeepsTheHoles) {
  ScratchDirectory scratch;
  const std::string directory = scratch.PathOf("mounted");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  MountedFileSystem mount(directory, GetParam());
  if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();
  constexpr off_t kSize = off_t{64} << 20;
  const std::vector<Extent> extents = {{0, 12'288},
                                       {(off_t{3} << 20) + 100, 70'000},
                                       {off_t{40} << 20, 1 << 20},
                                       {kSize - 4095, 10}};
  std::string expected(static_cast<size_t>(kSize), '\0');
  const int target = open(mount.PathOf("doom.wad").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(target, 0) << strerror(errno);
  for (const Extent& extent : extents) {
    const std::string data = Pattern(extent.length);
    expected.replace(static_cast<size_t>(extent.start), extent.length, data);
    ASSERT_EQ(pwrite(target, data.data(), data.size(), extent.start),
              static_cast<ssize_t>(data.size()));
  }
  ASSERT_EQ(ftruncate(target, kSize), 0);
  ASSERT_EQ(fsync(target), 0);
  close(target);
  WriteFile(mount.PathOf("white.dat"), "1,0\r\n");
  const std::optional<struct stat> before = StatusOf(mount.PathOf("doom.wad"));
  ASSERT_TRUE(before);

  RunOptions options = Backup();
  options.mount_namespace_of = mount.holder();
  const RunResult result = RunVeldrim(directory, options);

  ASSERT_EQ(result.exit_code, 0) << result.standard_error;
  const std::optional<struct stat> copy = StatusOf(mount.PathOf("doom.wad.orig"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->st_size, kSize);
  const blkcnt_t slack =
      before->st_blocks / 100 + static_cast<blkcnt_t>(extents.size()) * (before->st_blksize / 512);
  EXPECT_LE(copy->st_blocks, before->st_blocks + slack);
  EXPECT_GE(copy->st_blocks, before->st_blocks - slack);
  EXPECT_TRUE(ReadFile(mount.PathOf("doom.wad.orig")) == expected) << "the bytes differ";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SparseBackupTest, ::testing::Values("ext4", "xfs", "tmpfs"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace veldrim::end_to_end
