#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "input/convert_numeric_field.h"

namespace veldrim {

// Where the text that a field's conversion ignores begins: after its number (a decimal number with
// its exponent, blanks skipped inside it, or a hexadecimal or octal one) and the type suffix right
// after it. None where the number has no digit, the whole field being ignored then, or where
// nothing follows it.
std::optional<size_t> IgnoredTextStart(std::string_view text);

// What a field read without error says where the text after its number begins with a letter
// other than an exponent letter ("64h reads as 64; hexadecimal is written &H64"), for the target
// that it is read into; none for every other field, and for one that the run fails at (its
// conversion fails, or it is a position below 1). A ";" after the number has a warning of its
// own.
std::optional<std::string> TextAfterNumber(std::string_view text, NumericTarget target);

}  // namespace veldrim
