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

std::optional<std::string> WriteCharacters(HANDLE console, std::wstring_view characters) {
  DWORD done = 0;
  while (!characters.empty()) {
    SetLastError(ERROR_SUCCESS);
    if (!WriteConsoleW(console, characters.data(), static_cast<DWORD>(characters.size()), &done,
                       nullptr) ||
        done == 0) {
      return WriteFailure();
    }
    characters.remove_prefix(done);
  }
  return std::nullopt;
}

std::optional<std::string> WriteBytes(HANDLE file, std::string_view bytes) {
  DWORD done = 0;
  while (!bytes.empty()) {
    SetLastError(ERROR_SUCCESS);
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) ||
        done == 0) {
      return WriteFailure();
    }
    bytes.remove_prefix(done);
  }
  return std::nullopt;
}

// Writes `text` with `write`, a carriage return before each line feed that has none, in pieces
// cut before those line feeds: nothing is copied, so a write to a file or pipe allocates nothing,
// and a console is never given half a character. `after_carriage_return` says whether the text
// before this one ended in one, and is kept up to date.
template <typename Character, typename Write>
std::optional<std::string> WriteLines(std::basic_string_view<Character> text,
                                      bool& after_carriage_return, Write write) {
  static constexpr Character kCarriageReturn[] = {Character{'\r'}};
  size_t start = 0;
  for (size_t index = 0; index < text.size(); ++index) {
    const bool follows_return = index == 0 ? after_carriage_return : text[index - 1] == '\r';
    if (text[index] != Character{'\n'} || follows_return) continue;
    if (std::optional<std::string> failure = write(text.substr(start, index - start))) {
      return failure;
    }
    if (std::optional<std::string> failure =
            write(std::basic_string_view<Character>(kCarriageReturn, 1))) {
      return failure;
    }
    start = index;
  }
  if (!text.empty()) after_carriage_return = text.back() == Character{'\r'};
  return write(text.substr(start));
}

}  // namespace

std::optional<std::string> HandleOutput::Write(std::string_view text) {
  DWORD mode = 0;
  if (GetConsoleMode(handle_, &mode)) {
    // The console shows its own code page's glyphs for bytes; characters come out as they are.
    const std::wstring characters = WideText(text, CodePage::kUtf8);
    return WriteLines<wchar_t>(characters, after_carriage_return_, [this](std::wstring_view piece) {
      return WriteCharacters(handle_, piece);
    });
  }
  return WriteLines(text, after_carriage_return_,
                    [this](std::string_view piece) { return WriteBytes(handle_, piece); });
}

}  // namespace veldrim
