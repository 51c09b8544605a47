#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hosts/hosted/text_output.h"

namespace veldrim {

// The tool's UTF-8 text on a standard handle: a console is given the characters, anything else
// (a file, a pipe) the bytes, line ends as they are.
class HandleOutput final : public TextOutput {
 public:
  explicit HandleOutput(void* handle) : handle_(handle) {}

  std::optional<std::string> Write(std::string_view text) override;

 private:
  void* handle_;  // a Win32 HANDLE
};

}  // namespace veldrim
