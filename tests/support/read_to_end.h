#pragma once

#include <unistd.h>

#include <string>

namespace veldrim::testing {

// Everything that can still be read from `descriptor` (a pipe from a child, say), then closes it.
inline std::string ReadToEnd(int descriptor) {
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = read(descriptor, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(got));
  }
  close(descriptor);
  return text;
}

}  // namespace veldrim::testing
