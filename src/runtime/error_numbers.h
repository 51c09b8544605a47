#pragma once

#include <cstdint>

namespace veldrim {

// A start-up error carries its message class in the high byte of its code; it is reported without
// a location, and the end of the run has nothing to give back after it.
inline constexpr uint8_t kStartupErrorClass = 0x98;

// The run-time errors that this program raises, by the codes that the report and the exit code
// take them from. An ordinary error carries its number in the low byte.
enum class RunError : uint16_t {
  kNone = 0,  // no error is raised
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kAdvancedFeatureUnavailable = 73,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kRequiresDos210 = kStartupErrorClass << 8,
};

constexpr uint16_t CodeOf(RunError error) { return static_cast<uint16_t>(error); }

constexpr bool IsStartupError(RunError error) { return CodeOf(error) >> 8 == kStartupErrorClass; }

}  // namespace veldrim
