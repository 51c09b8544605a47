#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldrim {

// Where the host writes a text: its standard output or its standard error.
class TextOutput {
 public:
  // Writes all of `text`: nothing, or why it could not, in the system's words ("No space left on
  // device"); what the output took before it failed stays written.
  virtual std::optional<std::string> Write(std::string_view text) = 0;

 protected:
  ~TextOutput() = default;
};

}  // namespace veldrim
