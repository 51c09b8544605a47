// Another process's lock on either file keeps the run from it: "Permission denied", nothing
// written.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

// Checks how the program behaves when a file it needs is locked elsewhere. Each parameterized case
// takes one lock on the list or the target, runs the program while the lock is held, and compares
// the report, the exit code and the bytes of both files. The last test lets two runs meet on one
// target: a FIFO without data keeps the first run waiting, a probe confirms that the target is
// locked, and only then does the second run start.
enum class LockKind { kWholeFile, kRecord, kOpenFileRecord };

struct LockCase {
  const char* description;
  const char* file;
  LockKind kind;
  bool exclusive;
  const char* expected_location;  // empty: the lock does not conflict and the run succeeds
};

void PrintTo(const LockCase& test, std::ostream* stream) { *stream << test.description; }

// Holds a lock of one kind on a file for as long as it lives, as another program would.
class HeldLock {
 public:
  HeldLock(const std::string& path, LockKind kind, bool exclusive) {
    // A record write lock needs a descriptor open for writing, a read lock one open for reading;
    // flock takes either.
    descriptor_ = open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    EXPECT_GE(descriptor_, 0) << strerror(errno);
    // Start and length stay zero, which with SEEK_SET covers the file from its first byte to its
    // end, however far it grows. F_OFD_SETLK also demands the zero l_pid.
    struct flock range = {};
    range.l_type = exclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    int result = -1;
    switch (kind) {
      case LockKind::kWholeFile:
        result = flock(descriptor_, exclusive ? LOCK_EX : LOCK_SH);
        break;
      case LockKind::kRecord:
        result = fcntl(descriptor_, F_SETLK, &range);
        break;
      case LockKind::kOpenFileRecord:
        result = fcntl(descriptor_, F_OFD_SETLK, &range);
        break;
    }
    EXPECT_EQ(result, 0) << strerror(errno);
  }
  // Closing releases all three kinds. A kRecord lock goes as soon as this process closes any
  // descriptor of the file, so the test must not open and close it before the run is over.
  ~HeldLock() { close(descriptor_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int descriptor_ = -1;
};

class FileLockTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(FileLockTest, LockOfAnotherProgramIsPermissionDenied) {
  const LockCase& test = GetParam();
  ScratchDirectory directory;
  directory.Write("white.dat", "2,0\r\n");
  directory.Write("doom.wad", "abc");
  const HeldLock lock(directory.PathOf(test.file), test.kind, test.exclusive);

  const RunResult result = RunVeldrim(directory.path());
  EXPECT_FALSE(result.timed_out);
  // The view compares characters; comparing the pointer with "" would not.
  if (std::string_view(test.expected_location).empty()) {
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(directory.Read("doom.wad"),
              "a\x04"
              "c");
  } else {
    EXPECT_TRUE(IsErrorReport(result.standard_output, "Permission denied"));
    // The location tells which file was refused: offset 0034 for the list, 004D for the target.
    EXPECT_EQ(ReportLocation(result.standard_output), test.expected_location);
    EXPECT_EQ(result.exit_code, 70);
    EXPECT_EQ(directory.Read("doom.wad"), "abc");
  }
  EXPECT_EQ(directory.Read("white.dat"), "2,0\r\n");
}

// A shared lock is enough to refuse the target, while the list can still be read beside one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FileLockTest,
    ::testing::Values(
        LockCase{"TargetWholeFileLock", "doom.wad", LockKind::kWholeFile, true, "1B4F:004D"},
        LockCase{"TargetRecordLock", "doom.wad", LockKind::kRecord, true, "1B4F:004D"},
        LockCase{"TargetOpenFileRecordLock", "doom.wad", LockKind::kOpenFileRecord, true,
                 "1B4F:004D"},
        LockCase{"TargetSharedWholeFileLock", "doom.wad", LockKind::kWholeFile, false, "1B4F:004D"},
        LockCase{"ListWholeFileLock", "white.dat", LockKind::kWholeFile, true, "1B4F:0034"},
        LockCase{"ListRecordLock", "white.dat", LockKind::kRecord, true, "1B4F:0034"},
        LockCase{"ListSharedWholeFileLockIsShared", "white.dat", LockKind::kWholeFile, false, ""},
        LockCase{"ListSharedRecordLockIsShared", "white.dat", LockKind::kRecord, false, ""}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.description; });

// Waits until something else holds a lock on the file that keeps a writer out.
bool WaitUntilLocked(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A shared request fails against an exclusive lock only, and LOCK_NB makes it fail at once
    // instead of waiting.
    const bool locked = probe >= 0 && flock(probe, LOCK_SH | LOCK_NB) != 0;
    if (probe >= 0) close(probe);
    if (locked) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The first run holds the target while it waits for its list to arrive through a FIFO.
TEST(TwoRunsTest, SecondRunOnTheSameTargetIsPermissionDenied) {
  ScratchDirectory first;
  ScratchDirectory second;
  first.Write("doom.wad", "abcdef");
  ASSERT_EQ(mkfifo(first.PathOf("white.dat").c_str(), 0644), 0);
  second.Write("white.dat", "1,0\r\n");
  // Both directories lead to one target, but each run has a list of its own.
  ASSERT_EQ(symlink(first.PathOf("doom.wad").c_str(), second.PathOf("doom.wad").c_str()), 0);

  // A first run that has gone already must make this test fail, not end it.
  signal(SIGPIPE, SIG_IGN);
  RunResult first_result;
  std::thread first_run([&] { first_result = RunVeldrim(first.path()); });
  const int writer = OpenFifoForWriting(first.PathOf("white.dat"), std::chrono::seconds(20));
  // The result is only kept here: a failed ASSERT would return with the thread unjoined, and its
  // destructor would end the whole test program.
  const bool held = writer >= 0 && WaitUntilLocked(first.PathOf("doom.wad"));

  const RunResult second_result = RunVeldrim(second.path());
  if (writer >= 0) {
    EXPECT_EQ(write(writer, "3,0\r\n", 5), 5);
    close(writer);
  }
  first_run.join();

  EXPECT_TRUE(held) << "the first run never held the target";
  EXPECT_TRUE(IsErrorReport(second_result.standard_output, "Permission denied"));
  EXPECT_EQ(second_result.exit_code, 70);
  EXPECT_EQ(first_result.standard_output, "");
  EXPECT_EQ(first_result.exit_code, 0);
  EXPECT_EQ(first.Read("doom.wad"),
            "ab\x04"
            "def");
}

}  // namespace
}  // namespace veldrim::end_to_end
