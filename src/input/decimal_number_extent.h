#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace veldrim {

// The blanks that a field's conversion skips inside a decimal number.
inline bool IsConversionBlank(char character) {
  return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

// The characters of a text from `first` up to `end` that its decimal number takes: `end` is one
// past the last of them.
struct NumberExtent {
  size_t first = 0;
  size_t end = 0;
};

// The characters that a decimal number is made of.
namespace decimal_number {

inline bool IsDigit(char character) { return character >= '0' && character <= '9'; }
inline bool IsSign(char character) { return character == '+' || character == '-'; }
inline bool IsExponentLetter(char character) {
  return character == 'E' || character == 'e' || character == 'D' || character == 'd';
}

}  // namespace decimal_number

// Where the decimal number that the conversion reads stands in a field, blanks skipped as it skips
// them: a sign, digits with at most one decimal point, then an exponent letter with its own sign
// and digits. Nothing for a hexadecimal or octal number, inside which no blank is skipped, nor
// for a field without any of these characters.
// Inlined where it is used: the DOS build keeps no copy of its own.
[[gnu::always_inline]] inline std::optional<NumberExtent> DecimalNumberIn(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsConversionBlank(text[first])) ++first;
  if (first == text.size() || text[first] == '&') return std::nullopt;
  size_t end = first;
  // Takes the next character after blanks when it is one that `accepts`.
  const auto take = [&](auto accepts) {
    size_t next = end;
    while (next < text.size() && IsConversionBlank(text[next])) ++next;
    if (next == text.size() || !accepts(text[next])) return false;
    end = next + 1;
    return true;
  };
  take(decimal_number::IsSign);
  bool point = false;
  while (take([&point](char character) {
    if (character != '.') return decimal_number::IsDigit(character);
    if (point) return false;  // a second point ends the number
    point = true;
    return true;
  })) {
  }
  if (take(decimal_number::IsExponentLetter)) {
    take(decimal_number::IsSign);
    while (take(decimal_number::IsDigit)) {
    }
  }
  if (end == first) return std::nullopt;
  return NumberExtent{first, end};
}

}  // namespace veldrim
