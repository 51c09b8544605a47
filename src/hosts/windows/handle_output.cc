#include "hosts/windows/handle_output.h"

#include <windows.h>

#include <string>

#include "hosts/windows/error_reason.h"
#include "hosts/windows/text_encoding.h"

namespace veldrim {
namespace {

// Why the last write failed: one that took nothing without an error has no words of Windows' own.
std::string WriteFailure() {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? std::string("the output took nothing") : ErrorReason(error);
}

}  // namespace

std::optional<std::string> HandleOutput::Write(std::string_view text) {
  DWORD mode = 0;
  DWORD done = 0;
  if (GetConsoleMode(handle_, &mode)) {
    // The console shows its own code page's glyphs for bytes; characters come out as they are.
    std::wstring characters = WideText(text, CodePage::kUtf8);
    std::wstring_view rest = characters;
    while (!rest.empty()) {
      SetLastError(ERROR_SUCCESS);
      if (!WriteConsoleW(handle_, rest.data(), static_cast<DWORD>(rest.size()), &done, nullptr) ||
          done == 0) {
        return WriteFailure();
      }
      rest.remove_prefix(done);
    }
    return std::nullopt;
  }
  while (!text.empty()) {
    SetLastError(ERROR_SUCCESS);
    if (!WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) ||
        done == 0) {
      return WriteFailure();
    }
    text.remove_prefix(done);
  }
  return std::nullopt;
}

}  // namespace veldrim
