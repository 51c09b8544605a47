#include "runtime/console_text.h"

namespace veldrim {

void WriteConsoleText(DosServices& dos, std::string_view text) {
  for (char character : text) dos.DirectConsoleOutput(static_cast<uint8_t>(character));
}

}  // namespace veldrim
