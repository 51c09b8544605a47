#pragma once

#include <cstdint>

// The numbers of the DOS interface that the run, its platforms and their tests tell apart: one
// place for all of them.
namespace veldrim {

// What a DOS call that fails returns in AX with the carry flag set, and what function 59h names as
// the extended error after it: one numbering, in which the extended errors repeat the error codes
// and go on beyond them.
enum class DosError : uint16_t {
  kNone = 0x00,  // the call succeeded
  kInvalidFunction = 0x01,
  kFileNotFound = 0x02,
  kPathNotFound = 0x03,
  kTooManyOpenFiles = 0x04,
  kAccessDenied = 0x05,
  kInvalidHandle = 0x06,
  kInvalidAccess = 0x0C,
  kInvalidDrive = 0x0F,
  // The extended error after the critical error 0Ch, and what a host answers when it cannot tell
  // which file a name means.
  kGeneralFailure = 0x1F,
  // Extended errors only.
  kSharingViolation = 0x20,
  kLockViolation = 0x21,
  kCannotMakeEntry = 0x52,
};

constexpr uint16_t CodeOf(DosError error) { return static_cast<uint16_t>(error); }

// Access codes of an open (function 3Dh), the low 3 bits of its access byte.
inline constexpr uint8_t kAccessCodeRead = 0;
inline constexpr uint8_t kAccessCodeWrite = 1;
inline constexpr uint8_t kAccessCodeReadWrite = 2;
inline constexpr uint8_t kAccessCodeBits = 0x07;

// Bits of the device information word (function 4400h).
inline constexpr uint16_t kDeviceConsoleInput = 0x01;
inline constexpr uint16_t kDeviceConsoleOutput = 0x02;
inline constexpr uint16_t kDeviceRawMode = 0x20;
inline constexpr uint16_t kDeviceCharacter = 0x80;

// Critical error codes (interrupt 24h), 0 to 0Fh.
inline constexpr uint8_t kCriticalWriteProtected = 0x00;
inline constexpr uint8_t kCriticalUnknownUnit = 0x01;
inline constexpr uint8_t kCriticalNotReady = 0x02;
inline constexpr uint8_t kCriticalUnknownMedium = 0x07;
inline constexpr uint8_t kCriticalOutOfPaper = 0x09;
inline constexpr uint8_t kCriticalWriteFault = 0x0A;
inline constexpr uint8_t kCriticalGeneralFailure = 0x0C;
inline constexpr uint8_t kHighestCriticalCode = 0x0F;

// After a critical error the extended error is its code plus this.
inline constexpr uint16_t kCriticalExtendedErrorBase = 0x13;
constexpr DosError CriticalExtendedError(uint8_t critical_code) {
  return static_cast<DosError>(critical_code + kCriticalExtendedErrorBase);
}

// Drives: function 19h counts from 0 = A, function 47h from 1 = A (0 there is the current drive).
inline constexpr uint8_t kDriveC = 2;
inline constexpr uint8_t kCurrentDriveNumber = 0;

}  // namespace veldrim
