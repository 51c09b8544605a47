#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hosts/hosted/text_output.h"

namespace veldrim {

// The tool's UTF-8 text on a standard handle: a console is given the characters, anything else
// (a file, a pipe) the bytes. Every line ends in CR LF, as lines do on Windows: a line feed that
// comes without its carriage return is given one.
class HandleOutput final : public TextOutput {
 public:
  explicit HandleOutput(void* handle) : handle_(handle) {}

  std::optional<std::string> Write(std::string_view text) override;

 private:
  void* handle_;                        // a Win32 HANDLE
  bool after_carriage_return_ = false;  // the last text written ended in one
};

}  // namespace veldrim
