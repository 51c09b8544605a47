#include "hosts/windows/handle_output.h"

#include <windows.h>

#include <string>

#include "hosts/windows/text_encoding.h"

namespace veldrim {

void HandleOutput::Write(std::string_view text) {
  DWORD mode = 0;
  DWORD done = 0;
  if (GetConsoleMode(handle_, &mode)) {
    // The console shows its own code page's glyphs for bytes; characters come out as they are.
    std::wstring characters = WideText(text, CodePage::kUtf8);
    std::wstring_view rest = characters;
    while (!rest.empty() &&
           WriteConsoleW(handle_, rest.data(), static_cast<DWORD>(rest.size()), &done, nullptr) &&
           done > 0) {
      rest.remove_prefix(done);
    }
    return;
  }
  while (!text.empty() &&
         WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
         done > 0) {
    text.remove_prefix(done);
  }
}

}  // namespace veldrim
