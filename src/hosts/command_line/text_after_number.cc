#include "hosts/command_line/text_after_number.h"

#include "hosts/command_line/run_diagnostics.h"
#include "input/decimal_number_extent.h"

namespace veldrim {
namespace {

bool IsDigit(char character) { return character >= '0' && character <= '9'; }
bool IsSuffix(char character) {
  return character == '#' || character == '!' || character == '%' || character == '&';
}
bool IsLetter(char character) {
  return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
}
char Upper(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}
bool IsDigitOfRadix(char character, int radix) {
  if (IsDigit(character)) return character - '0' < radix;
  return radix == 16 && Upper(character) >= 'A' && Upper(character) <= 'F';
}
bool AllHexadecimal(std::string_view text) {
  if (text.empty()) return false;
  for (const char character : text) {
    if (!IsDigitOfRadix(character, 16)) return false;
  }
  return true;
}

// The end of a hexadecimal or octal number after its "&" at `index`, its suffix taken; none
// without a digit. No blank is skipped inside it.
std::optional<size_t> RadixNumberEnd(std::string_view text, size_t index) {
  ++index;
  int radix = 8;
  if (index < text.size() && (Upper(text[index]) == 'H' || Upper(text[index]) == 'O')) {
    radix = Upper(text[index]) == 'H' ? 16 : 8;
    ++index;
  }
  if (index < text.size() && (text[index] == '+' || text[index] == '-')) ++index;
  const size_t digits = index;
  while (index < text.size() && IsDigitOfRadix(text[index], radix)) ++index;
  if (index == digits) return std::nullopt;
  if (index < text.size() && IsSuffix(text[index])) ++index;
  return index;
}

// The end of the decimal number that the conversion reads, its suffix taken after blanks as the
// conversion takes it; none without a digit in its mantissa.
std::optional<size_t> DecimalNumberEnd(std::string_view text) {
  const std::optional<NumberExtent> number = DecimalNumberIn(text);
  if (!number) return std::nullopt;
  bool mantissa_digits = false;
  for (size_t index = number->first;
       index < number->end && !decimal_number::IsExponentLetter(text[index]); ++index) {
    mantissa_digits |= IsDigit(text[index]);
  }
  if (!mantissa_digits) return std::nullopt;
  size_t next = number->end;
  while (next < text.size() && IsConversionBlank(text[next])) ++next;
  return next < text.size() && IsSuffix(text[next]) ? next + 1 : number->end;
}

// The value of `number` written as hexadecimal: "64h", "1F", "0x1F"; none where it is no such.
std::optional<std::string> AsHexadecimal(std::string_view number) {
  if (number.size() > 1 && Upper(number.back()) == 'H' &&
      AllHexadecimal(number.substr(0, number.size() - 1))) {
    return std::string(number.substr(0, number.size() - 1));
  }
  if (number.size() > 2 && number[0] == '0' && Upper(number[1]) == 'X' &&
      AllHexadecimal(number.substr(2))) {
    return std::string(number.substr(2));
  }
  if (AllHexadecimal(number)) return std::string(number);
  return std::nullopt;
}

}  // namespace

std::optional<size_t> IgnoredTextStart(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsConversionBlank(text[first])) ++first;
  if (first == text.size()) return std::nullopt;
  const std::optional<size_t> end =
      text[first] == '&' ? RadixNumberEnd(text, first) : DecimalNumberEnd(text);
  if (!end || *end == text.size()) return std::nullopt;
  return end;
}

std::optional<std::string> TextAfterNumber(std::string_view text, NumericTarget target) {
  const std::optional<size_t> ignored = IgnoredTextStart(text);
  if (!ignored) return std::nullopt;
  size_t next = *ignored;
  while (next < text.size() && IsConversionBlank(text[next])) ++next;
  if (next == text.size() || !IsLetter(text[next])) return std::nullopt;
  const ConversionResult result = ConvertNumericField(text, target);
  // A failing field, or a position below 1 (refused at its mark), is explained by the failure.
  if (result.error != RunError::kNone || (target == NumericTarget::kLong && result.value < 1)) {
    return std::nullopt;
  }
  size_t first = 0;
  while (IsConversionBlank(text[first])) ++first;
  const std::string_view field = text.substr(first);
  const std::string shown = QuotedField(field);
  // Quoted only where the field holds more than letters and digits.
  const std::string written = shown.size() == field.size() + 2 ? std::string(field) : shown;
  std::string reading = written + " reads as " + std::to_string(result.value);
  if (const std::optional<std::string> hexadecimal = AsHexadecimal(field)) {
    return reading + "; hexadecimal is written &H" + *hexadecimal;
  }
  return reading + "; what follows the number is ignored";
}

}  // namespace veldrim
