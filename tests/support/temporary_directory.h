#pragma once

#include <stdlib.h>

#include <string>
#include <string_view>

namespace veldrim::testing {

// A new, empty directory for one test, named after `prefix` under $TMPDIR or else /tmp; empty
// when none can be made, with errno telling why.
inline std::string MakeTemporaryDirectory(std::string_view prefix) {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" +
                        std::string(prefix) + "-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace veldrim::testing
