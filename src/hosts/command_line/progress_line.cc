#include "hosts/command_line/progress_line.h"

#include <string>

namespace veldrim {

void ProgressLine::Show(std::string_view line) {
  std::string text = "\r";
  text += line;
  // Blanks what the line shown before had beyond this one, and comes back to this one's end.
  if (shown_ > line.size()) {
    const size_t beyond = shown_ - line.size();
    text.append(beyond, ' ');
    text.append(beyond, '\b');
  }
  static_cast<void>(terminal_.Write(text));
  shown_ = line.size();
}

void ProgressLine::Clear() {
  if (shown_ == 0) return;
  std::string text = "\r";
  text.append(shown_, ' ');
  text += '\r';
  shown_ = 0;
  static_cast<void>(terminal_.Write(text));
}

}  // namespace veldrim
