#pragma once

#include <cstdint>
#include <string_view>

namespace veldrim {

enum class NumericTarget : uint8_t {
  kLong,     // signed 32-bit: the position
  kInteger,  // signed 16-bit: the second value
};

struct ConversionResult {
  int32_t value = 0;  // within the target's range when error is 0
  uint8_t error = 0;  // 0, or the error to raise: 6 (overflow) or 13 (type mismatch)
};

// Converts the text of one field to the target. Pure computation: no platform call, no
// allocation. The caller raises `error` when it is not 0.
ConversionResult ConvertNumericField(std::string_view field_text, NumericTarget target);

}  // namespace veldrim
