#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

// Cases that only the superuser can stage skip for anyone else, and say why.
namespace veldrim::testing {

inline bool IsSuperuser() { return geteuid() == 0; }

// Empty for the superuser; for anyone else the reason to skip a case that must `task`: "needs
// root to " and the task, such as "mount a file system".
inline std::string NeedsSuperuser(std::string_view task) {
  return IsSuperuser() ? std::string() : "needs root to " + std::string(task);
}

}  // namespace veldrim::testing
