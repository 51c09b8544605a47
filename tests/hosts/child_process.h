#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "support/read_to_end.h"

// Cases that must end the process, change its mounts or its signal handling run in a child
// process, which reports back in text.
namespace veldrim::testing {

inline constexpr std::string_view kSkipPrefix = "SKIP ";

// Runs `body` in a child process and gives back what it reported: empty when all went well, or a
// text starting with kSkipPrefix when the child could not stage its case.
inline std::string InChildProcess(const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(channel[0]);
    const std::string report = body();
    size_t written = 0;
    while (written < report.size()) {
      const ssize_t result = write(channel[1], report.data() + written, report.size() - written);
      if (result <= 0) break;
      written += static_cast<size_t>(result);
    }
    _exit(0);
  }
  close(channel[1]);
  std::string report = ReadToEnd(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (the child ended abnormally)";
  return report;
}

#define EXPECT_CHILD_REPORTS_NOTHING(report)                                       \
  do {                                                                             \
    const std::string child_report = (report);                                     \
    if (child_report.starts_with(::veldrim::testing::kSkipPrefix)) {               \
      GTEST_SKIP() << child_report.substr(::veldrim::testing::kSkipPrefix.size()); \
    }                                                                              \
    EXPECT_EQ(child_report, "");                                                   \
  } while (false)

// Makes the file `name` of /proc/self hold `text`; false when it cannot.
inline bool WriteProcessFile(const char* name, const std::string& text) {
  const int file = open((std::string("/proc/self/") + name).c_str(), O_WRONLY | O_CLOEXEC);
  if (file < 0) return false;
  const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(file);
  return written;
}

// Makes a mount namespace of this process's own. Anyone but the superuser needs a user namespace
// for it, in which this process keeps its user and group: without them mapped there, the files it
// made would belong to nobody it could name, and the kernel would refuse to make them at all.
inline bool UnshareMounts() {
  if (unshare(CLONE_NEWNS) == 0) return true;
  const uid_t user = geteuid();
  const gid_t group = getegid();
  return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
         WriteProcessFile("uid_map", std::to_string(user) + " " + std::to_string(user) + " 1") &&
         WriteProcessFile("setgroups", "deny") &&
         WriteProcessFile("gid_map", std::to_string(group) + " " + std::to_string(group) + " 1");
}

// In a child process: mounts a file system of `type` on `directory` in a mount namespace of the
// child's own. Empty when mounted, else the skip report.
inline std::string MountPrivately(const char* type, const char* directory, unsigned long flags,
                                  const char* options) {
  if (!UnshareMounts()) {
    return std::string(kSkipPrefix) +
           "needs root or a user namespace to mount a file system: " + strerror(errno);
  }
  // Private first, so that the mount cannot reach any other namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("veldrim", directory, type, flags, options) != 0) {
    return std::string(kSkipPrefix) + "cannot mount " + type + ": " + strerror(errno);
  }
  return "";
}

}  // namespace veldrim::testing
