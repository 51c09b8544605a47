/*
 * Asks Windows for an error's message, trims its end and falls back to the bare number.
 */
#include "hosts/windows/error_reason.h"

#include <windows.h>

#include <iterator>

#include "hosts/windows/text_encoding.h"

namespace veldrim {

std::string ErrorReason(uint32_t error) {
  wchar_t text[512];
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, error, 0, text, static_cast<DWORD>(std::size(text)), nullptr);
  // A loop, because the ending can mix these characters, such as a full stop followed by a space.
  while (length > 0 && (text[length - 1] == L' ' || text[length - 1] == L'.' ||
                        text[length - 1] == L'\r' || text[length - 1] == L'\n')) {
    --length;
  }
  // Reached when the call failed as well as when trimming left nothing.
  if (length == 0) return "Windows error " + std::to_string(error);
  return NarrowText(std::wstring_view(text, length), CodePage::kUtf8);
}

}  // namespace veldrim
