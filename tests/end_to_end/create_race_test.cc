// A missing target is created, closed and opened again by name. Whoever may write the directory can
// put another entry in place of the new file in between; the run must not write through it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kVictimBytes[] = "abcdef";

// A process that swaps a link to `victim` in for the regular file that the next run makes at
// `target`, as fast as it can: once for each run, which may have ended by then.
class LinkSwapper {
 public:
  LinkSwapper(const std::string& victim, const std::string& target, const std::string& link) {
    if (pipe2(arm_, O_CLOEXEC) != 0 || pipe2(done_, O_CLOEXEC) != 0) return;
    process_ = fork();
    if (process_ != 0) return;
    // The child allocates nothing, and ends when the test closes its end of the pipe.
    char token;
    while (read(arm_[0], &token, 1) == 1) {
      struct stat status;
      while (lstat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      }
      if (symlink(victim.c_str(), link.c_str()) != 0 || rename(link.c_str(), target.c_str()) != 0) {
        _exit(1);
      }
      if (write(done_[1], &token, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  ~LinkSwapper() {
    for (const int descriptor : {arm_[0], arm_[1], done_[0], done_[1]}) {
      if (descriptor >= 0) close(descriptor);
    }
    if (process_ <= 0) return;
    kill(process_, SIGKILL);
    waitpid(process_, nullptr, 0);
  }
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;

  bool started() const { return process_ > 0; }
  // Lets the swapper wait for the next regular file.
  bool Arm() { return write(arm_[1], "x", 1) == 1; }
  // Waits until the swap is made, at most `limit`.
  bool Swapped(std::chrono::milliseconds limit) {
    pollfd ready{done_[0], POLLIN, 0};
    char token;
    return poll(&ready, 1, static_cast<int>(limit.count())) == 1 && read(done_[0], &token, 1) == 1;
  }

 private:
  pid_t process_ = -1;
  int arm_[2] = {-1, -1};
  int done_[2] = {-1, -1};
};

// The swapper cannot be told when to strike, so the runs go on until one of them met it between
// the create and the open again, within bounds. Each run finds no target, and no link, before it
// starts: a link that is there already is followed, as a user's own link is.
TEST(CreateRaceTest, LinkSwappedInAfterTheCreateIsNeverWrittenThrough) {
  constexpr int kMostRuns = 4000;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  ScratchDirectory outside;
  ScratchDirectory directory;
  outside.Write("victim", kVictimBytes);
  directory.Write("white.dat", "1,0\r\n");
  const std::string target = directory.PathOf("doom.wad");
  LinkSwapper swapper(outside.PathOf("victim"), target, directory.PathOf("link"));
  ASSERT_TRUE(swapper.started());

  int runs = 0;
  int refused = 0;
  while (runs < kMostRuns && refused == 0 && Clock::now() < deadline) {
    ASSERT_TRUE(swapper.Arm());
    const RunResult result = RunVeldrim(directory.path());
    ++runs;
    ASSERT_TRUE(swapper.Swapped(std::chrono::seconds(20))) << "no target made in run " << runs;
    ASSERT_EQ(outside.Read("victim"), kVictimBytes) << "written through the link in run " << runs;
    if (result.exit_code == 75) {
      ++refused;
      EXPECT_TRUE(IsErrorReport(result.standard_output, "Path/File access error"));
      EXPECT_EQ(ReportLocation(result.standard_output), "1B4F:004D");
      EXPECT_EQ(result.standard_error,
                "veldrim: doom.wad: replaced by another file after it was created\n");
    } else {
      ASSERT_EQ(result.exit_code, 0) << result.standard_output << result.standard_error;
      ASSERT_EQ(result.standard_output, "");
    }
    ASSERT_EQ(unlink(target.c_str()), 0);
  }

  EXPECT_EQ(directory.Read("white.dat"), "1,0\r\n");
  if (refused == 0) GTEST_SKIP() << "no link came between the create and the open again";
}

}  // namespace
}  // namespace veldrim::end_to_end
