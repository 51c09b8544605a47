#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/error_numbers.h"

namespace veldrim {

enum class NumericTarget : uint8_t {
  kLong,     // signed 32-bit: the position
  kInteger,  // signed 16-bit: the second value
};

// The conversion never looks further into a field than this many characters, counted from the
// first one that may belong to the number: after the leading blanks (spaces, tabs, line feeds) and,
// for hexadecimal and octal, after the radix prefix ("&", "&H", "&O").
inline constexpr size_t kConversionWindowLength = 255;
inline constexpr size_t kLongestRadixPrefix = 2;

struct ConversionResult {
  int32_t value = 0;  // within the target's range when there is no error
  // None, or the error to raise: RunError::kOverflow (6) or RunError::kTypeMismatch (13).
  RunError error = RunError::kNone;
};

// Converts the text of one field to the target by the full rules. Pure computation: no platform
// call, no allocation. The caller raises `error` when there is one.
ConversionResult ConvertNumericFieldByAllRules(std::string_view field_text, NumericTarget target);

// The field that a position list holds almost always: an optional sign and one to ten digits,
// nothing else. Its integer reading is exact and decides the result alone whenever the value fits
// the target; for every other field, and a value beyond the target, there is no result here.
inline std::optional<ConversionResult> ConvertPlainInteger(std::string_view text,
                                                           NumericTarget target) {
  constexpr ptrdiff_t kMostDigits = 10;  // below 10^10, so the magnitude cannot overflow 64 bits
  constexpr uint64_t kSignedLimit = uint64_t{1} << 31;
  const char* digit = text.data();
  const char* const end = digit + text.size();
  const bool negative = digit != end && *digit == '-';
  if (negative || (digit != end && *digit == '+')) ++digit;
  if (digit == end || end - digit > kMostDigits) return std::nullopt;
  uint64_t magnitude = 0;
  do {
    const uint32_t value = static_cast<uint32_t>(static_cast<unsigned char>(*digit)) - '0';
    if (value > 9) return std::nullopt;
    magnitude = magnitude * 10 + value;
  } while (++digit != end);
  if (negative ? magnitude > kSignedLimit : magnitude >= kSignedLimit) return std::nullopt;
  const int64_t value =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (target == NumericTarget::kInteger && (value < -32768 || value > 32767)) return std::nullopt;
  return ConversionResult{static_cast<int32_t>(value), RunError::kNone};
}

// Converts the text of one field to the target; plain integers take the short way, inline where
// the fields are read, with the same results.
inline ConversionResult ConvertNumericField(std::string_view field_text, NumericTarget target) {
  if (const std::optional<ConversionResult> plain = ConvertPlainInteger(field_text, target)) {
    return *plain;
  }
  return ConvertNumericFieldByAllRules(field_text, target);
}

}  // namespace veldrim
