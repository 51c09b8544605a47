#pragma once

#include <cstdint>

namespace veldrim {

// Codes of the run-time errors that this program raises. An ordinary error carries its number in
// the low byte; a start-up error carries its message class in the high byte.
inline constexpr uint16_t kIllegalFunctionCall = 5;
inline constexpr uint16_t kOverflow = 6;
inline constexpr uint16_t kOutOfMemory = 7;
inline constexpr uint16_t kDivisionByZero = 11;
inline constexpr uint16_t kTypeMismatch = 13;
inline constexpr uint16_t kOutOfStringSpace = 14;
inline constexpr uint16_t kDeviceTimeout = 24;
inline constexpr uint16_t kDeviceFault = 25;
inline constexpr uint16_t kOutOfPaper = 27;
inline constexpr uint16_t kBadFileNameOrNumber = 52;
inline constexpr uint16_t kFileNotFound = 53;
inline constexpr uint16_t kBadFileMode = 54;
inline constexpr uint16_t kFileAlreadyOpen = 55;
inline constexpr uint16_t kDeviceIoError = 57;
inline constexpr uint16_t kDiskFull = 61;
inline constexpr uint16_t kInputPastEndOfFile = 62;
inline constexpr uint16_t kBadRecordNumber = 63;
inline constexpr uint16_t kBadFileName = 64;
inline constexpr uint16_t kTooManyFiles = 67;
inline constexpr uint16_t kDeviceUnavailable = 68;
inline constexpr uint16_t kPermissionDenied = 70;
inline constexpr uint16_t kDiskNotReady = 71;
inline constexpr uint16_t kDiskMediaError = 72;
inline constexpr uint16_t kAdvancedFeatureUnavailable = 73;
inline constexpr uint16_t kPathFileAccessError = 75;
inline constexpr uint16_t kPathNotFound = 76;

// A start-up error is reported without a location, and the end of the run has nothing to give
// back after it.
inline constexpr uint8_t kStartupErrorClass = 0x98;
inline constexpr uint16_t kRequiresDos210 = kStartupErrorClass << 8;

constexpr bool IsStartupError(uint16_t code) { return code >> 8 == kStartupErrorClass; }

}  // namespace veldrim
