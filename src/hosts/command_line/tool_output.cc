#include "hosts/command_line/tool_output.h"

#include <optional>
#include <string>

namespace veldrim {

int ToolOutput::WriteText(std::string_view text) {
  const std::optional<std::string> failure = output_.Write(text);
  if (!failure) return 0;
  // Nobody is left to tell when standard error fails as well.
  error_.Write("veldrim: write error: " + *failure + "\n");
  return kWriteErrorExitCode;
}

}  // namespace veldrim
