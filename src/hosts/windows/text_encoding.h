#pragma once

#include <string>
#include <string_view>

namespace veldrim {

// The narrow encodings the host meets: the OEM code page, in which a DOS program means the bytes
// of its names and its environment, and UTF-8, in which the tool writes what it says to a user.
enum class CodePage : unsigned { kOem = 1, kUtf8 = 65001 };

// Text of `code_page` as UTF-16, and back; what does not convert becomes the code page's default
// character.
std::wstring WideText(std::string_view text, CodePage code_page);
std::string NarrowText(std::wstring_view text, CodePage code_page);

}  // namespace veldrim
