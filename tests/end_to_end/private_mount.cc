#include "end_to_end/private_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veldrim::end_to_end {
namespace {

// Only for the holder between fork and its end: nothing here may allocate.
void Say(int descriptor, const char* what) {
  const char* reason = strerror(errno);
  if (write(descriptor, what, strlen(what)) < 0 || write(descriptor, reason, strlen(reason)) < 0) {
    _exit(1);
  }
}

}  // namespace

PrivateMount::PrivateMount(const std::string& directory, const std::string& type,
                           const std::string& options)
    : directory_(directory) {
  Start("veldrim", type.c_str(), 0, options.c_str());
}

PrivateMount::PrivateMount(const Bind& bind) : directory_(bind.target) {
  Start(bind.source.c_str(), nullptr, MS_BIND, nullptr);
}

void PrivateMount::Start(const char* source, const char* type, unsigned long flags,
                         const char* options) {
  int report[2];
  int hold[2];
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
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
               mount(source, directory_.c_str(), type, flags, options) != 0) {
      Say(report[1], "cannot mount: ");
    }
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

PrivateMount::~PrivateMount() {
  if (hold_ >= 0) close(hold_);
  if (holder_ > 0) waitpid(holder_, nullptr, 0);
}

std::string PrivateMount::PathOf(std::string_view name) const {
  return "/proc/" + std::to_string(holder_) + "/root" + directory_ + "/" + std::string(name);
}

}  // namespace veldrim::end_to_end
