// ConvertNumericField on arbitrary field text, for both numeric targets. Besides the sanitizers,
// it checks what the conversion rules promise whatever the text: no error, 6 or 13; a
// result without error lies in its target's range; the same text converts the same way twice;
// nothing beyond the conversion window changes the result; a type mismatch does not depend on the
// target; a 16-bit result is also the 32-bit one; a plain decimal integer converts exactly.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "input/convert_numeric_field.h"

namespace veldrim {
namespace {

using enum RunError;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "conversion finding: %s\n", what);
  std::abort();
}

void Check(bool holds, const char* what) {
  if (!holds) Finding(what);
}

// The value counts only without an error.
bool Same(const ConversionResult& left, const ConversionResult& right) {
  return left.error == right.error && (left.error != kNone || left.value == right.value);
}

void CheckResult(const ConversionResult& result, NumericTarget target) {
  Check(result.error == kNone || result.error == kOverflow || result.error == kTypeMismatch,
        "an error other than 6 or 13");
  if (result.error != kNone) return;
  if (target == NumericTarget::kInteger) {
    Check(result.value >= std::numeric_limits<int16_t>::min() &&
              result.value <= std::numeric_limits<int16_t>::max(),
          "a 16-bit result outside -32768 to 32767");
  }
}

// The value of a text that is nothing but an optional sign and 1 to 18 decimal digits.
std::optional<int64_t> PlainDecimal(std::string_view text) {
  size_t digits_start = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) digits_start = 1;
  const size_t digits = text.size() - digits_start;
  if (digits == 0 || digits > 18) return std::nullopt;
  int64_t value = 0;
  for (size_t index = digits_start; index < text.size(); ++index) {
    if (text[index] < '0' || text[index] > '9') return std::nullopt;
    value = value * 10 + (text[index] - '0');
  }
  return text[0] == '-' ? -value : value;
}

ConversionResult ExactResult(int64_t value, int64_t lowest, int64_t highest) {
  if (value < lowest || value > highest) return {0, kOverflow};
  return {static_cast<int32_t>(value), kNone};
}

}  // namespace

int FuzzConversion(const uint8_t* data, size_t size) {
  // A buffer of exactly the text's size, so that a read beyond its end is caught.
  const std::string text(reinterpret_cast<const char*>(data), size);

  const ConversionResult as_long = ConvertNumericField(text, NumericTarget::kLong);
  const ConversionResult as_integer = ConvertNumericField(text, NumericTarget::kInteger);
  CheckResult(as_long, NumericTarget::kLong);
  CheckResult(as_integer, NumericTarget::kInteger);

  const std::string copy = text;
  Check(Same(ConvertNumericField(copy, NumericTarget::kLong), as_long),
        "the same text converts differently to the 32-bit target");
  Check(Same(ConvertNumericField(copy, NumericTarget::kInteger), as_integer),
        "the same text converts differently to the 16-bit target");

  // The type suffix is judged on the number alone, and a value that fits 16 bits fits 32.
  Check((as_long.error == kTypeMismatch) == (as_integer.error == kTypeMismatch),
        "a type mismatch for one target only");
  if (as_integer.error == kNone) {
    Check(as_long.error == kNone && as_long.value == as_integer.value,
          "a 16-bit result that the 32-bit target does not give");
  }

  // The window starts after leading spaces, tabs and line feeds (and a radix prefix) and holds at
  // most 255 characters: cutting the text after it changes nothing.
  size_t leading = 0;
  while (leading < text.size() &&
         (text[leading] == ' ' || text[leading] == '\t' || text[leading] == '\n')) {
    ++leading;
  }
  const size_t window_end = leading + kLongestRadixPrefix + kConversionWindowLength;
  if (text.size() > window_end) {
    const std::string cut = text.substr(0, window_end);
    Check(Same(ConvertNumericField(cut, NumericTarget::kLong), as_long),
          "a character beyond the window changed the 32-bit result");
    Check(Same(ConvertNumericField(cut, NumericTarget::kInteger), as_integer),
          "a character beyond the window changed the 16-bit result");
  }

  if (const std::optional<int64_t> value = PlainDecimal(text)) {
    Check(Same(as_long, ExactResult(*value, std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max())),
          "a plain decimal integer converts inexactly to the 32-bit target");
    Check(Same(as_integer, ExactResult(*value, std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max())),
          "a plain decimal integer converts inexactly to the 16-bit target");
  }
  return 0;
}

}  // namespace veldrim

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return veldrim::FuzzConversion(data, size);
}
