#include "input/convert_numeric_field.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "input/decimal_to_double.h"
#include "runtime/error_numbers.h"

namespace veldrim {
namespace {

// A decimal number keeps its first 18 significant digits; the rest only count for the magnitude.
constexpr int kSignificantDigits = 18;
constexpr int kLargestExponent = 32767;
// The power of ten is limited to where every significand of 18 digits still gives +0 below and
// overflow above, so the limit never changes a result.
constexpr int kLowestPowerOfTen = -346;
constexpr int kHighestPowerOfTen = 314;

constexpr uint32_t kLargestUnsigned = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kSignedLimit = uint32_t{1} << 31;  // 2^31, the magnitude of the lowest value

constexpr ConversionResult kOverflowResult = {0, RunError::kOverflow};
constexpr ConversionResult kTypeMismatchResult = {0, RunError::kTypeMismatch};

// Characters are read as 0 at the end of the window. No rule treats the byte 0 differently from
// the end: it is no digit, sign, decimal point, exponent letter, type suffix or "&".
constexpr char kEndOfWindow = 0;

std::string_view Window(std::string_view text) {
  return text.size() > kConversionWindowLength
             ? std::string_view(text.data(), kConversionWindowLength)
             : text;
}

bool IsDigit(char character) { return character >= '0' && character <= '9'; }

bool IsBlank(char character) {
  return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

// Only the ASCII letters a to z change; no locale is consulted.
char ToUpper(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

// Walks a decimal number, inside which every blank is skipped wherever it stands.
class DecimalCursor {
 public:
  explicit DecimalCursor(std::string_view window) : window_(window) {}

  // The next character that is not a blank, without taking it.
  char Peek() {
    while (position_ < window_.size() && IsBlank(window_[position_])) ++position_;
    return position_ < window_.size() ? window_[position_] : kEndOfWindow;
  }

  // Takes the character that Peek gave.
  void Advance() { ++position_; }

  // Takes an optional sign; true for a minus sign.
  bool TakeSign() {
    const char sign = Peek();
    if (sign != '+' && sign != '-') return false;
    Advance();
    return sign == '-';
  }

 private:
  std::string_view window_;
  size_t position_ = 0;
};

// What the type suffix and the target need to know of a number.
struct Number {
  int32_t integer_value = 0;  // the integer reading's value
  bool is_exact_32_bit_integer = false;
  bool is_16_bit_integer = false;
  char suffix = kEndOfWindow;  // the candidate type suffix
};

// How the fraction of a magnitude compares with one half.
enum class Fraction : uint8_t { kNone, kBelowHalf, kHalf, kAboveHalf };

// The real reading, exactly as far as its rounding to an integer needs it: the sign, and the
// magnitude as its integer part and the class of its fraction. A magnitude of 2^32 or more lies
// beyond every target and counts as out of range.
struct RealReading {
  bool negative = false;
  uint32_t integer_part = 0;
  Fraction fraction = Fraction::kNone;
  bool out_of_range = false;  // overflow, or a magnitude no target holds

  static RealReading OfInteger(int64_t value) {
    if (value <= -(int64_t{1} << 32) || value >= int64_t{1} << 32) return {.out_of_range = true};
    return {.negative = value < 0,
            .integer_part = static_cast<uint32_t>(value < 0 ? -value : value)};
  }
};

// The real reading of a double, from its IEEE 754 bit pattern: value = significand × 2^exponent,
// cut into the integer part and the class of the fraction with shifts alone.
RealReading OfDoubleBits(uint64_t bits) {
  constexpr int kFractionBits = 52;
  constexpr uint64_t kSignificandMask = (uint64_t{1} << kFractionBits) - 1;
  constexpr int kExponentBias = 1075;  // 1023 + 52: the exponent of the significand's lowest bit
  RealReading reading{.negative = (bits >> 63) != 0};
  const int biased_exponent = static_cast<int>((bits >> kFractionBits) & 0x7FF);
  uint64_t significand = bits & kSignificandMask;
  if (biased_exponent == 0x7FF) return {.negative = reading.negative, .out_of_range = true};
  // A subnormal's significand has no hidden bit, and its exponent is that of the smallest normal.
  int exponent = 1 - kExponentBias;
  if (biased_exponent != 0) {
    significand |= uint64_t{1} << kFractionBits;
    exponent = biased_exponent - kExponentBias;
  }
  if (significand == 0) return reading;
  if (exponent >= 0) {
    // At least 2^52: beyond every target.
    reading.out_of_range = true;
    return reading;
  }
  const int shift = -exponent;
  if (shift > 63) {
    // Below 2^53 × 2^-64: far below one half.
    reading.fraction = Fraction::kBelowHalf;
    return reading;
  }
  const uint64_t integer_part = significand >> shift;
  if (integer_part >> 32 != 0) return {.negative = reading.negative, .out_of_range = true};
  reading.integer_part = static_cast<uint32_t>(integer_part);
  const uint64_t rest = significand & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  if (rest == 0) {
    reading.fraction = Fraction::kNone;
  } else if (rest < half) {
    reading.fraction = Fraction::kBelowHalf;
  } else {
    reading.fraction = rest == half ? Fraction::kHalf : Fraction::kAboveHalf;
  }
  return reading;
}

// The type suffix, then the integer reading when the target takes it. Empty when the value must
// come from the real reading.
std::optional<ConversionResult> DecideByIntegerReading(Number number, NumericTarget target) {
  switch (number.suffix) {
    case '#':
    case '!':
      number.is_exact_32_bit_integer = false;
      number.is_16_bit_integer = false;
      break;
    case '%':
      if (!number.is_16_bit_integer) return kTypeMismatchResult;
      break;
    case '&':
      if (!number.is_exact_32_bit_integer) return kTypeMismatchResult;
      number.is_16_bit_integer = false;
      break;
    default:
      break;
  }
  const bool integral =
      target == NumericTarget::kInteger ? number.is_16_bit_integer : number.is_exact_32_bit_integer;
  if (integral) return ConversionResult{number.integer_value, RunError::kNone};
  return std::nullopt;
}

bool FitsIn16Bits(int64_t value) { return value >= -32768 && value <= 32767; }

// Rounds the real reading to the nearest integer, ties to even (2.5 to 2, -2.5 to -2), then
// checks the target's range: 2147483647.5 rounds to 2147483648 and overflows, -2147483648.5
// rounds to -2147483648 and fits.
ConversionResult ConvertRealReading(RealReading real, NumericTarget target) {
  if (real.out_of_range) return kOverflowResult;
  uint64_t magnitude = real.integer_part;
  const bool odd = (magnitude & 1) != 0;
  if (real.fraction == Fraction::kAboveHalf || (real.fraction == Fraction::kHalf && odd)) {
    ++magnitude;
  }
  if (real.negative ? magnitude > kSignedLimit : magnitude >= kSignedLimit) return kOverflowResult;
  const int64_t rounded =
      real.negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (target == NumericTarget::kInteger && !FitsIn16Bits(rounded)) return kOverflowResult;
  return {static_cast<int32_t>(rounded), RunError::kNone};
}

struct DecimalIntegerReading {
  uint32_t magnitude = 0;
  bool negative = false;
  bool has_digit = false;
  bool more_than_32_bits = false;
  char stop = kEndOfWindow;  // the first character after the digits that is not a blank
};

DecimalIntegerReading ReadDecimalInteger(std::string_view window) {
  DecimalCursor cursor(window);
  DecimalIntegerReading reading;
  reading.negative = cursor.TakeSign();
  for (char character = cursor.Peek(); IsDigit(character); character = cursor.Peek()) {
    cursor.Advance();
    reading.has_digit = true;
    const uint32_t digit = static_cast<uint32_t>(character - '0');
    if (reading.more_than_32_bits || reading.magnitude > (kLargestUnsigned - digit) / 10) {
      reading.more_than_32_bits = true;
    } else {
      reading.magnitude = reading.magnitude * 10 + digit;
    }
  }
  reading.stop = cursor.Peek();
  return reading;
}

// The real reading before its rounding: the value is significand × 10^power_of_ten.
struct DecimalRealReading {
  uint64_t significand = 0;  // 18 digits, or 0 when the mantissa has no digit but 0
  int power_of_ten = 0;
  bool negative = false;
  char suffix = kEndOfWindow;  // the first character after the number that is not a blank
};

// The digits of a mantissa, with at most one decimal point among them.
struct Mantissa {
  uint64_t significand = 0;  // the first kept digits
  int kept_digits = 0;       // 0 when the mantissa has no digit but 0
  // Significant digits before the point, less the zeros between the point and the first
  // significant digit: where the first kept digit stands.
  int magnitude = 0;
};

Mantissa ReadMantissa(DecimalCursor& cursor) {
  Mantissa mantissa;
  bool seen_point = false;
  for (char character = cursor.Peek();; character = cursor.Peek()) {
    if (character == '.') {
      if (seen_point) break;  // a second point ends the number
      seen_point = true;
    } else if (!IsDigit(character)) {
      break;
    } else if (mantissa.kept_digits == 0 && character == '0') {
      if (seen_point) --mantissa.magnitude;
    } else {
      if (!seen_point) ++mantissa.magnitude;
      if (mantissa.kept_digits < kSignificantDigits) {
        mantissa.significand = mantissa.significand * 10 + static_cast<uint64_t>(character - '0');
        ++mantissa.kept_digits;
      }
    }
    cursor.Advance();
  }
  return mantissa;
}

// An exponent letter "E" or "D", an optional sign and digits; 0 without the letter.
int ReadExponent(DecimalCursor& cursor) {
  const char letter = ToUpper(cursor.Peek());
  if (letter != 'E' && letter != 'D') return 0;
  cursor.Advance();
  const bool negative = cursor.TakeSign();
  int exponent = 0;
  for (char character = cursor.Peek(); IsDigit(character); character = cursor.Peek()) {
    cursor.Advance();
    exponent = exponent * 10 + (character - '0');
    if (exponent > kLargestExponent) exponent = kLargestExponent;
  }
  return negative ? -exponent : exponent;
}

DecimalRealReading ReadDecimalReal(std::string_view window) {
  DecimalCursor cursor(window);
  DecimalRealReading reading;
  reading.negative = cursor.TakeSign();
  Mantissa mantissa = ReadMantissa(cursor);
  const int exponent = ReadExponent(cursor);
  reading.suffix = cursor.Peek();

  if (mantissa.kept_digits == 0) return reading;  // +0 whatever the sign and the exponent
  for (; mantissa.kept_digits < kSignificantDigits; ++mantissa.kept_digits) {
    mantissa.significand *= 10;
  }
  reading.significand = mantissa.significand;
  reading.power_of_ten = std::clamp(exponent + mantissa.magnitude - kSignificantDigits,
                                    kLowestPowerOfTen, kHighestPowerOfTen);
  return reading;
}

RealReading RoundDecimal(const DecimalRealReading& reading) {
  if (reading.significand == 0) return {};
  const ExactDecimal exact = DecimalToDouble(reading.significand, reading.power_of_ten);
  if (exact.overflow) return {.out_of_range = true};
  RealReading real = OfDoubleBits(exact.bits);
  // The sign is applied last, to the rounded double.
  real.negative = reading.negative;
  return real;
}

ConversionResult ConvertDecimalNumber(std::string_view window, NumericTarget target) {
  const DecimalIntegerReading integer = ReadDecimalInteger(window);
  // The digits that end the integer reading begin the real reading's mantissa; the number is in
  // floating form exactly when a decimal point or an exponent letter follows them.
  const char stop = ToUpper(integer.stop);
  const bool floating_form = stop == '.' || stop == 'E' || stop == 'D';
  // Only a floating form needs the real reading to know where the number ends.
  std::optional<DecimalRealReading> real;
  if (floating_form) real = ReadDecimalReal(window);

  Number number;
  number.suffix = floating_form ? real->suffix : integer.stop;
  const bool out_of_signed_range =
      integer.negative ? integer.magnitude > kSignedLimit : integer.magnitude >= kSignedLimit;
  number.is_exact_32_bit_integer =
      integer.has_digit && !floating_form && !integer.more_than_32_bits && !out_of_signed_range;
  const int64_t value = integer.negative ? -int64_t{integer.magnitude} : int64_t{integer.magnitude};
  if (number.is_exact_32_bit_integer) number.integer_value = static_cast<int32_t>(value);
  number.is_16_bit_integer = number.is_exact_32_bit_integer && FitsIn16Bits(value);

  if (const std::optional<ConversionResult> result = DecideByIntegerReading(number, target)) {
    return *result;
  }
  if (!real && !integer.more_than_32_bits) {
    // At most 32 bits: the integer reading's value is exactly the real reading.
    return ConvertRealReading(RealReading::OfInteger(value), target);
  }
  if (!real) real = ReadDecimalReal(window);
  return ConvertRealReading(RoundDecimal(*real), target);
}

// The digit's value in the radix, or -1.
int DigitValue(char character, int radix) {
  int value = -1;
  const char upper = ToUpper(character);
  if (IsDigit(upper)) {
    value = upper - '0';
  } else if (upper >= 'A' && upper <= 'F') {
    value = upper - 'A' + 10;
  }
  return value < radix ? value : -1;
}

// "&H" starts a hexadecimal number, "&O" and a bare "&" an octal one; takes the letter.
int TakeRadix(std::string_view& text) {
  if (text.empty()) return 8;
  const char letter = ToUpper(text.front());
  if (letter != 'H' && letter != 'O') return 8;
  text.remove_prefix(1);
  return letter == 'H' ? 16 : 8;
}

// The digits of a hexadecimal or octal number, after its radix letter.
struct RadixDigits {
  uint64_t magnitude = 0;  // exact up to 32 bits
  bool negative = false;
  bool has_digit = false;
  bool more_than_32_bits = false;
  char suffix = kEndOfWindow;  // the character after the digits
};

// No blank is skipped here.
RadixDigits ReadRadixDigits(std::string_view window, int radix) {
  RadixDigits digits;
  size_t position = 0;
  if (position < window.size() && (window[position] == '+' || window[position] == '-')) {
    digits.negative = window[position] == '-';
    ++position;
  }
  for (; position < window.size(); ++position) {
    const int digit = DigitValue(window[position], radix);
    if (digit < 0) break;
    digits.has_digit = true;
    if (!digits.more_than_32_bits) {
      digits.magnitude =
          digits.magnitude * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
      digits.more_than_32_bits = digits.magnitude > kLargestUnsigned;
    }
  }
  if (position < window.size()) digits.suffix = window[position];
  return digits;
}

struct RadixReadings {
  Number number;
  RealReading real;  // 0 without a digit
};

// Both readings take the digits as a 32-bit pattern read as signed, even when it is out of signed
// range.
RadixReadings ReadingsOf(const RadixDigits& digits) {
  RadixReadings readings;
  Number& number = readings.number;
  number.suffix = digits.suffix;
  if (digits.more_than_32_bits) {
    readings.real.out_of_range = true;
    return readings;
  }
  if (!digits.has_digit) return readings;
  const uint32_t unsigned_value = static_cast<uint32_t>(digits.magnitude);
  int32_t value =
      static_cast<int32_t>(digits.negative ? uint32_t{0} - unsigned_value : unsigned_value);
  number.is_exact_32_bit_integer =
      digits.negative ? unsigned_value <= kSignedLimit : unsigned_value < kSignedLimit;
  // Up to 16 bits the number is a 16-bit pattern, unless a "&" asks for a 32-bit integer.
  if (number.is_exact_32_bit_integer && number.suffix != '&' && value >= 0 && value <= 65535) {
    value = static_cast<int16_t>(static_cast<uint16_t>(value));
  }
  number.integer_value = value;
  number.is_16_bit_integer = number.is_exact_32_bit_integer && FitsIn16Bits(value);
  readings.real = RealReading::OfInteger(value);
  return readings;
}

// A hexadecimal or octal number, from the character after its "&".
ConversionResult ConvertRadixNumber(std::string_view text, NumericTarget target) {
  const int radix = TakeRadix(text);
  const RadixReadings readings = ReadingsOf(ReadRadixDigits(Window(text), radix));
  if (const std::optional<ConversionResult> result =
          DecideByIntegerReading(readings.number, target)) {
    return *result;
  }
  return ConvertRealReading(readings.real, target);
}

// Every field: blanks before the number are skipped, then "&" starts a hexadecimal or octal number.
}  // namespace

ConversionResult ConvertNumericFieldByAllRules(std::string_view field_text, NumericTarget target) {
  size_t start = 0;
  while (start < field_text.size() &&
         (field_text[start] == ' ' || field_text[start] == '\t' || field_text[start] == '\n')) {
    ++start;
  }
  field_text.remove_prefix(start);
  if (!field_text.empty() && field_text.front() == '&') {
    field_text.remove_prefix(1);
    return ConvertRadixNumber(field_text, target);
  }
  return ConvertDecimalNumber(Window(field_text), target);
}

}  // namespace veldrim
