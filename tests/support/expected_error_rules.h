#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos_services.h"

// The failure rules of the run, written down once for the tests, apart from the program's own
// tables: which error a failed DOS call gives, and whether DOS is asked for its extended error
// (59h) on the way. The unit test of the rules holds the program's module against them over every
// input; the fault sweep can take its expected reports from them.
//
// Numbers are written as the rules name them: DOS error 2 file not found, 3 path not found,
// 4 too many open files, 5 access denied; extended error 20h sharing violation, 21h lock
// violation, 52h the directory cannot take another entry.
namespace veldrim::testing::expected {

struct Outcome {
  // The error raised; nullopt where the run goes on: a missing file is created, or a refused
  // device information reads as a disk file.
  std::optional<uint16_t> error;
  bool asks_extended_error = false;
};

// DOS 2 has no extended error: it is never asked for there.
constexpr bool DosHasExtendedError(uint8_t dos_major) { return dos_major >= 3; }

// The access-denied mapping: 70 "Permission denied" for a sharing or lock violation named by DOS
// 3 or later, else 75 "Path/File access error".
constexpr Outcome AccessDeniedMapping(uint8_t dos_major, uint16_t extended_error) {
  if (!DosHasExtendedError(dos_major)) return {75, false};
  return {extended_error == 0x20 || extended_error == 0x21 ? 70 : 75, true};
}

// The low byte of a mode word.
enum class FileMode : uint8_t {
  kSequentialInput = 0x01,
  kSequentialOutput = 0x02,
  kRandom = 0x04,
  kAppend = 0x08,
  kBinary = 0x20,
};

// The calls of an open: the open itself and, for a missing file that the mode creates, the
// create, the close of the handle it gives, and the open again.
enum class OpenStep : uint8_t { kOpen, kCreate, kCloseCreated, kOpenAgain };

// What every other DOS error gives: sequential input reads it as a missing file, sequential
// output as too many files, the other modes as an access error.
constexpr uint16_t AnyOtherOpenError(FileMode mode) {
  if (mode == FileMode::kSequentialInput) return 53;
  return mode == FileMode::kSequentialOutput ? 67 : 75;
}

// A refused call of an open. A sequential-input file is never created, so for it only the open
// has rules. A lack of handles (DOS error 4) is "Too many files" at every call and in every mode.
constexpr Outcome OpenFailure(OpenStep step, FileMode mode, uint8_t dos_major, uint16_t dos_error,
                              uint16_t extended_error) {
  switch (step) {
    case OpenStep::kOpen:
      if (dos_error == 3) return {76};
      if (dos_error == 2) {
        if (mode == FileMode::kSequentialInput) return {53};
        return {std::nullopt};  // the create follows
      }
      if (dos_error == 5) return AccessDeniedMapping(dos_major, extended_error);
      if (dos_error == 4) return {67};
      return {AnyOtherOpenError(mode)};
    case OpenStep::kCreate:
      if (dos_error == 5) {
        // The full directory is told apart where DOS can name it.
        if (!DosHasExtendedError(dos_major)) return {AnyOtherOpenError(mode)};
        return {extended_error == 0x52 ? 67 : 75, true};
      }
      if (dos_error == 2) return {53};
      if (dos_error == 4) return {67};
      return {AnyOtherOpenError(mode)};
    case OpenStep::kCloseCreated:
      return AccessDeniedMapping(dos_major, extended_error);
    case OpenStep::kOpenAgain:
      if (dos_error == 5) return AccessDeniedMapping(dos_major, extended_error);
      if (dos_error == 2) return {53};
      if (dos_error == 4) return {67};
      return {AnyOtherOpenError(mode)};
  }
  return {};
}

// The other calls that can fail outside the critical-error path.
enum class Failure : uint8_t {
  kRead,               // 3Fh refused
  kWrite,              // 40h refused
  kClose,              // 3Eh refused
  kShortWrite,         // 40h took fewer bytes than asked for
  kMoveFilePointer,    // 42h refused
  kRawMode,            // 4401h refused, on a character device just opened
  kCurrentDirectory,   // 47h refused while a name is qualified
  kDeviceInformation,  // 4400h refused, for a standard handle or a file just opened
};

// Whatever DOS error the call returns.
constexpr Outcome CallFailure(Failure failure, bool character_device, uint8_t dos_major,
                              uint16_t extended_error) {
  switch (failure) {
    case Failure::kRead:
    case Failure::kWrite:
    case Failure::kClose:
      if (character_device) return {57};
      return AccessDeniedMapping(dos_major, extended_error);
    case Failure::kShortWrite:
      return {character_device ? 57 : 61};
    case Failure::kMoveFilePointer:
      return {63};
    case Failure::kRawMode:
      return {57};
    case Failure::kCurrentDirectory:
      return {68};
    case Failure::kDeviceInformation:
      return {std::nullopt};  // its carry is not looked at
  }
  return {};
}

// A critical error (code 0 to 0Fh) met on a disk or a character device. The handler asks for the
// extended error wherever DOS has one, whatever the code; the first row that applies decides.
constexpr Outcome CriticalError(uint8_t code, CriticalDevice device, uint8_t dos_major,
                                uint16_t extended_error) {
  const bool asks = DosHasExtendedError(dos_major);
  const bool disk = device == CriticalDevice::kDisk;
  uint16_t error = 57;
  if (asks && (extended_error == 0x20 || extended_error == 0x21)) {
    error = 70;
  } else if (code == 0x00) {
    error = 70;  // write-protected disk
  } else if (code == 0x01) {
    error = 68;  // unit not recognised
  } else if (code == 0x09) {
    error = 27;  // printer out of paper
  } else if (code == 0x0A) {
    error = 25;  // write fault
  } else if (code == 0x02) {
    error = disk ? 71 : 24;  // drive not ready, device timeout
  } else if (code == 0x07 && disk) {
    error = 72;  // medium not recognised
  }
  return {error, asks};
}

}  // namespace veldrim::testing::expected
