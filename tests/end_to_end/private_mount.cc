/*
 * Mounts a file system in the private mount namespace of a forked child, the holder, so that the
 * mount shows nowhere else and needs no unmount call. Each constructor hands its way of mounting
 * to Start, which forks the holder and waits on one pipe for its error text. The holder then
 * sleeps on a second pipe until the destructor closes it. Meanwhile the caller reaches the mounted
 * files through the holder's /proc entry.
 */
#include "end_to_end/private_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/superuser.h"

namespace veldrim::end_to_end {
namespace {

// Only for the holder between fork and its end: nothing here may allocate.
// Says `what`, and why where the system said so.
void Say(int descriptor, const char* what) {
  const char* reason = errno != 0 ? strerror(errno) : "";
  if (write(descriptor, what, strlen(what)) < 0 || write(descriptor, reason, strlen(reason)) < 0) {
    _exit(1);
  }
}

// Runs the command with its output thrown away; its exit status, or -1 when it could not run.
// Nothing here allocates: the holder calls it.
int RunQuietly(char* const* arguments) {
  // A second fork, because exec would replace the holder, which has to outlive the command.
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

// The words of a command as execvp takes them; they point into `words`.
std::vector<char*> Arguments(const std::vector<std::string>& words) {
  std::vector<char*> arguments;
  for (const std::string& word : words) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  return arguments;
}

}  // namespace

PrivateMount::PrivateMount(const std::string& directory, const std::string& type,
                           const std::string& options)
    : directory_(directory) {
  Start([&] {
    return mount("veldrim", directory_.c_str(), type.c_str(), 0, options.c_str()) == 0
               ? nullptr
               : "cannot mount: ";
  });
}

PrivateMount::PrivateMount(const Bind& bind) : directory_(bind.target) {
  Start([&] {
    return mount(bind.source.c_str(), directory_.c_str(), nullptr, MS_BIND, nullptr) == 0
               ? nullptr
               : "cannot mount: ";
  });
}

PrivateMount::PrivateMount(const Command& command) : directory_(command.directory) {
  // Built before Start forks, since the holder may not allocate.
  const std::vector<char*> arguments = Arguments(command.words);
  Start([&] { return RunQuietly(arguments.data()) == 0 ? nullptr : "the mount command failed"; });
}

template <typename Mount>
void PrivateMount::Start(const Mount& mount_in_namespace) {
  failure_ = testing::NeedsSuperuser("mount a file system");
  if (!failure_.empty()) return;
  int report[2];
  int hold[2];
  // Close-on-exec matters: a mount command that leaves a process behind would otherwise keep the
  // write end open, and the read loop below would never see its end.
  if (pipe2(report, O_CLOEXEC) != 0) {
    failure_ = std::string("pipe: ") + strerror(errno);
    return;
  }
  if (pipe2(hold, O_CLOEXEC) != 0) {
    failure_ = std::string("pipe: ") + strerror(errno);
    close(report[0]);
    close(report[1]);
    return;
  }
  const pid_t holder = fork();
  if (holder == 0) {
    close(report[0]);
    close(hold[1]);
    // Private first, so that the mount cannot reach any other namespace.
    if (unshare(CLONE_NEWNS) != 0) {
      Say(report[1], "no mount namespace: ");
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      // Cleared so that a command that merely exits nonzero is not reported with a stale reason.
      Say(report[1], "cannot make the mounts private: ");
    } else if (errno = 0; const char* problem = mount_in_namespace()) {
      Say(report[1], problem);
    }
    close(report[1]);
    char ignored;
    // Nothing is ever written to this pipe; the read returns 0 once no write end is open, which
    // also happens if the parent dies.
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
  // Ends when the holder closes its end, so the mount attempt is over by then; no text means it
  // succeeded.
  while ((got = read(report[0], buffer, sizeof buffer)) > 0) {
    failure_.append(buffer, static_cast<size_t>(got));
  }
  close(report[0]);
}

PrivateMount::~PrivateMount() {
  // Close before waiting: the holder exits only after this, so the other order would hang.
  if (hold_ >= 0) close(hold_);
  if (holder_ > 0) waitpid(holder_, nullptr, 0);
}

std::string PrivateMount::PathOf(std::string_view name) const {
  // With holder 4321 and directory "/tmp/m", "a" gives "/proc/4321/root/tmp/m/a"; the directory
  // must therefore be absolute, and the path is good only while the holder lives.
  return "/proc/" + std::to_string(holder_) + "/root" + directory_ + "/" + std::string(name);
}

}  // namespace veldrim::end_to_end
