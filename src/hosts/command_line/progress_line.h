#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/hosted/text_output.h"

namespace veldrim {

// One line on a terminal, rewritten in place: the line shows how far a long run has come, and is
// cleared before any other text, so that nothing else moves. What the terminal does not take of
// the line is not looked at: the line is only an aid.
class ProgressLine {
 public:
  explicit ProgressLine(TextOutput& terminal) : terminal_(terminal) {}

  // Shows `line` in place of the one shown, if any; the cursor stays at its end.
  // REQUIRES: `line` holds no line end and fits the terminal's width.
  void Show(std::string_view line);
  // Blanks the line shown, if any, and leaves the cursor at its start.
  void Clear();

 private:
  TextOutput& terminal_;
  size_t shown_ = 0;  // the columns of the line shown
};

// An output that clears the progress line before each of its texts.
class AfterProgressLine final : public TextOutput {
 public:
  AfterProgressLine(ProgressLine& line, TextOutput& output) : line_(line), output_(output) {}

  std::optional<std::string> Write(std::string_view text) override {
    line_.Clear();
    return output_.Write(text);
  }

 private:
  ProgressLine& line_;
  TextOutput& output_;
};

}  // namespace veldrim
