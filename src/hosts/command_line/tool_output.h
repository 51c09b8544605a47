#pragma once

#include <string_view>

#include "hosts/hosted/text_output.h"

namespace veldrim {

// The tool's own texts on standard output: the usage, the version and the dry run's summary. As
// other tools do, a text that cannot be written whole fails the program: one line on standard
// error, "veldrim: write error: " and the reason, and exit code 1. A run's report is none of
// these: it is written a character at a time, and what becomes of each is not looked at.
class ToolOutput {
 public:
  ToolOutput(TextOutput& output, TextOutput& error) : output_(output), error_(error) {}

  // Writes `text`; gives the exit code the program ends with after it: 0 when it was written.
  int WriteText(std::string_view text);

 private:
  TextOutput& output_;
  TextOutput& error_;
};

// The exit code after an output that could not be written.
inline constexpr int kWriteErrorExitCode = 1;

}  // namespace veldrim
