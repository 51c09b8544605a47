#pragma once

#include <cstdint>

// The numbers of the DOS interface that the run, its platforms and their tests tell apart: one
// place for all of them.
namespace veldrim {

// Error codes, returned in AX with the carry flag set.
inline constexpr uint16_t kDosInvalidFunction = 1;
inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosTooManyOpenFiles = 4;
inline constexpr uint16_t kDosAccessDenied = 5;
inline constexpr uint16_t kDosInvalidHandle = 6;
inline constexpr uint16_t kDosInvalidAccess = 12;  // 0Ch
inline constexpr uint16_t kDosInvalidDrive = 15;   // 0Fh

// General failure: what a host answers when it cannot tell which file a name means.
inline constexpr uint16_t kDosGeneralFailure = 31;  // 1Fh

// Extended errors (function 59h) beyond the error codes above, which it repeats.
inline constexpr uint16_t kExtendedSharingViolation = 0x20;
inline constexpr uint16_t kExtendedLockViolation = 0x21;
inline constexpr uint16_t kExtendedCannotMakeEntry = 0x52;
// After a critical error the extended error is its code plus this.
inline constexpr uint16_t kCriticalExtendedErrorBase = 0x13;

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

// Drives: function 19h counts from 0 = A, function 47h from 1 = A (0 there is the current drive).
inline constexpr uint8_t kDriveC = 2;
inline constexpr uint8_t kCurrentDriveNumber = 0;

}  // namespace veldrim
