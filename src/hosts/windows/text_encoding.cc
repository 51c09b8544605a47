/*
 * Converts in two calls each way: the first measures the result, the second fills a string of that
 * size.
 */
#include "hosts/windows/text_encoding.h"

#include <windows.h>

namespace veldrim {

// The enum's values are cast straight to Win32 code page numbers, so they must agree.
static_assert(static_cast<unsigned>(CodePage::kOem) == CP_OEMCP);
static_assert(static_cast<unsigned>(CodePage::kUtf8) == CP_UTF8);

std::wstring WideText(std::string_view text, CodePage code_page) {
  // Win32 rejects a length of zero as an error, so empty text is answered here.
  if (text.empty()) return {};
  const auto page = static_cast<UINT>(code_page);
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(page, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(page, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string NarrowText(std::wstring_view text, CodePage code_page) {
  if (text.empty()) return {};
  const auto page = static_cast<UINT>(code_page);
  const int size = static_cast<int>(text.size());
  // Both last arguments must be null for UTF-8, or the call fails.
  const int length = WideCharToMultiByte(page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(page, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace veldrim
