/*
 * Describes in words how a field's text is read as a number, without giving the number itself.
 * ReadingOf skips leading blanks and sends a field that starts with "&" to RadixReading; any other
 * goes by the extent that DecimalNumberIn finds. Both ways end in AfterNumber, which reports a
 * type suffix and quotes ignored text through EscapedField. The functions share no state.
 */
#include "hosts/command_line/field_reading.h"

#include <cstdint>
#include <optional>

#include "input/decimal_number_extent.h"

namespace veldrim {
namespace {

constexpr uint64_t kLargest16BitPattern = 0xFFFF;
constexpr uint64_t kLargest32BitPattern = 0xFFFFFFFF;

char Upper(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}
bool IsSuffix(char character) {
  return character == '#' || character == '!' || character == '%' || character == '&';
}
// The value of `character` as a digit of `radix`, or none.
std::optional<unsigned> DigitValue(char character, unsigned radix) {
  // 16 is no digit in either radix used here, 8 or 16, so a character that matches neither range
  // gives none, as does "9" in radix 8.
  unsigned value = 16;
  if (character >= '0' && character <= '9') value = static_cast<unsigned>(character - '0');
  if (Upper(character) >= 'A' && Upper(character) <= 'F') {
    value = static_cast<unsigned>(Upper(character) - 'A' + 10);
  }
  if (value >= radix) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) { return "\"" + EscapedField(text) + "\""; }

// What stands after a number that ends at `end`: a type suffix, text that is ignored, or nothing.
// `skip_blanks`: a decimal number's suffix may follow blanks.
std::string AfterNumber(std::string_view text, size_t end, bool skip_blanks) {
  // A separate index, so that blanks with no suffix behind them stay part of the ignored text:
  // after the number in "12 abc" that is " abc", with its blank.
  size_t next = end;
  while (skip_blanks && next < text.size() && IsConversionBlank(text[next])) ++next;
  std::string reading;
  if (next < text.size() && IsSuffix(text[next])) {
    reading = std::string("type suffix ") + text[next];
    // Moves the end past the suffix, so it is not quoted again as ignored.
    end = ++next;
  }
  // Blanks alone after the number are not worth a word; they are quoted only when something else
  // follows them.
  size_t rest = end;
  while (rest < text.size() && IsConversionBlank(text[rest])) ++rest;
  if (rest < text.size()) {
    reading += (reading.empty() ? "" : ", ") + std::string("ignores ") + Quoted(text.substr(end)) +
               " after the number";
  }
  return reading;
}

// A number after "&" at `index`: "&H as a 16-bit number", "&O as a 32-bit number".
std::string RadixReading(std::string_view text, size_t index) {
  ++index;
  std::string prefix = "&";
  // With no letter after the "&" the digits are octal, as in "&17".
  unsigned radix = 8;
  if (index < text.size() && (Upper(text[index]) == 'H' || Upper(text[index]) == 'O')) {
    radix = Upper(text[index]) == 'H' ? 16 : 8;
    prefix += Upper(text[index]);
    ++index;
  }
  // A minus sign rules out the 16-bit reading below, however small the value: "&H-1" is a 32-bit
  // number.
  const bool negative = index < text.size() && text[index] == '-';
  if (index < text.size() && (text[index] == '+' || text[index] == '-')) ++index;
  const size_t digits = index;
  uint64_t value = 0;
  bool wider = false;  // more than 32 bits
  for (; index < text.size(); ++index) {
    const std::optional<unsigned> digit = DigitValue(text[index], radix);
    if (!digit) break;
    value = value * radix + *digit;
    if (value > kLargest32BitPattern) {
      // Has to be remembered apart from the value, because the mask drops the high bits:
      // "&H100000000" leaves 0. The mask keeps each step within 64 bits, however many digits
      // follow.
      wider = true;
      value &= kLargest32BitPattern;
    }
  }
  // Returns before the rest is looked at, so "&HZ" says nothing of the "Z".
  if (index == digits) return prefix + " without digits: reads as 0";
  // Only a pattern of 16 bits, with no "&" after it, is read as a 16-bit number.
  const bool sixteen_bits = !wider && !negative && value <= kLargest16BitPattern &&
                            !(index < text.size() && text[index] == '&');
  std::string reading = prefix + (wider          ? " wider than 32 bits"
                                  : sixteen_bits ? " as a 16-bit number"
                                                 : " as a 32-bit number");
  // The suffix must follow the digits directly here. The "&" that ends "&HFF&" thus does two
  // things: it makes the number 32-bit and is reported as its suffix.
  if (const std::string after = AfterNumber(text, index, false); !after.empty()) {
    reading += ", " + after;
  }
  return reading;
}

}  // namespace

std::string EscapedField(std::string_view text) {
  static constexpr char kHexadecimalDigits[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char character : text) {
    // Unsigned, so that bytes from 80h on do not compare as negative and pass unescaped.
    const auto byte = static_cast<unsigned char>(character);
    switch (character) {
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\\':
        // Doubled, so that a backslash in the field cannot be mistaken for the start of an escape.
        escaped += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          escaped += "\\x";
          escaped += kHexadecimalDigits[byte >> 4];
          escaped += kHexadecimalDigits[byte & 0xF];
        } else {
          escaped += character;
        }
    }
  }
  return escaped;
}

std::string ReadingOf(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsConversionBlank(text[first])) ++first;
  if (first == text.size()) return text.empty() ? "empty: reads as 0" : "blank: reads as 0";
  if (text[first] == '&') return RadixReading(text, first);
  const std::optional<NumberExtent> number = DecimalNumberIn(text);
  bool digits = false;
  bool floating = false;
  std::string written;  // the number without the blanks that the conversion skips
  if (number) {
    for (size_t index = number->first; index < number->end; ++index) {
      const char character = text[index];
      if (IsConversionBlank(character)) continue;
      written += character;
      digits |= decimal_number::IsDigit(character);
      floating |= character == '.' || decimal_number::IsExponentLetter(character);
    }
  }
  // Reached without an extent or with one that holds no digit. Past this line `number` is set,
  // which the use of its end below relies on.
  if (!digits) return "no number: reads as 0";
  // A point or an exponent letter is enough, whatever the value: "12.0" counts as rounded too.
  std::string reading = floating ? "rounded from " + written : "";
  if (const std::string after = AfterNumber(text, number->end, true); !after.empty()) {
    reading += (reading.empty() ? "" : ", ") + after;
  }
  return reading;
}

}  // namespace veldrim
