#include "end_to_end/loop_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace veldrim::end_to_end {
namespace {

// The words of a command as execvp takes them; they point into `words`.
std::vector<char*> Arguments(const std::vector<std::string>& words) {
  std::vector<char*> arguments;
  for (const std::string& word : words) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  return arguments;
}

// Runs the command with its output thrown away; its exit status, or -1 when it could not run.
// Nothing here allocates: the holder calls it too.
int RunQuietly(char* const* arguments) {
  const pid_t child = fork();
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    execvp(arguments[0], arguments);
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

LoopMount::LoopMount(const std::string& directory, const std::string& type, uint64_t image_bytes)
    : directory_(directory) {
  const std::string image = directory + ".img";
  const int file = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0 || ftruncate(file, static_cast<off_t>(image_bytes)) != 0) {
    failure_ = "cannot make the image: " + std::string(strerror(errno));
    if (file >= 0) close(file);
    return;
  }
  close(file);
  const std::vector<std::string> make = {"mkfs." + type, type == "ext4" ? "-F" : "-f", "-q", image};
  const int made = RunQuietly(Arguments(make).data());
  if (made != 0) {
    failure_ = made == 127 ? "no mkfs." + type + " here" : "mkfs." + type + " failed";
    return;
  }
  const std::vector<std::string> mount_words = {"mount", "-t",  type,     "-o",
                                                "loop",  image, directory};
  const std::vector<char*> mount_command = Arguments(mount_words);
  int report[2];
  int hold[2];
  if (pipe2(report, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) {
    failure_ = std::string("pipe: ") + strerror(errno);
    return;
  }
  const pid_t holder = fork();
  if (holder == 0) {
    close(report[0]);
    close(hold[1]);
    const char* problem = nullptr;
    // Private first, so that the mount cannot reach any other namespace.
    if (unshare(CLONE_NEWNS) != 0) {
      problem = "no mount namespace";
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      problem = "cannot make the mounts private";
    } else if (RunQuietly(mount_command.data()) != 0) {
      problem = "cannot mount the image through a loop device";
    }
    if (problem != nullptr && write(report[1], problem, strlen(problem)) < 0) _exit(1);
    close(report[1]);
    char ignored;
    while (read(hold[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(report[1]);
  close(hold[0]);
  if (holder < 0) {
    failure_ = std::string("fork: ") + strerror(errno);
    close(report[0]);
    close(hold[1]);
    return;
  }
  holder_ = holder;
  hold_ = hold[1];
  char buffer[256];
  ssize_t got;
  while ((got = read(report[0], buffer, sizeof buffer)) > 0) {
    failure_.append(buffer, static_cast<size_t>(got));
  }
  close(report[0]);
}

LoopMount::~LoopMount() {
  if (hold_ >= 0) close(hold_);
  if (holder_ > 0) waitpid(holder_, nullptr, 0);
}

std::string LoopMount::PathOf(std::string_view name) const {
  return "/proc/" + std::to_string(holder_) + "/root" + directory_ + "/" + std::string(name);
}

}  // namespace veldrim::end_to_end
