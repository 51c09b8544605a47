#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/error_numbers.h"

namespace veldrim {

inline constexpr uint16_t kMessageUnprintableError = 0x10FF;
inline constexpr uint16_t kMessageHitAnyKey = 0x8007;
inline constexpr uint16_t kMessageIn = 0x8008;
inline constexpr uint16_t kMessageModule = 0x800B;
inline constexpr uint16_t kMessageAtAddress = 0x800C;
inline constexpr uint16_t kMessageFloatingPointNotLoaded = 0x9A02;
inline constexpr uint16_t kMessageRunTimeError = 0x9AFF;

// The text of the first entry with this code; "Unprintable error" when there is none.
std::string_view FindMessage(uint16_t code);

// The text that reports a raised error: an ordinary error (high byte 0) is found under class 10h,
// every other code as it is.
std::string_view MessageOfError(RunError error);

}  // namespace veldrim
