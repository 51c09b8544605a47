#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos_services.h"

// The outcomes of the run's failures, written down for the tests as tables, apart from the
// program's own: which error a failed DOS call gives, and whether DOS is asked for its extended
// error (59h) on the way. The unit test of the rules holds the program's module against them over
// every input; the fault sweep takes its expected reports from them.
//
// Numbers are written as DOS names them: DOS error 2 file not found, 3 path not found, 4 too many
// open files, 5 access denied; extended error 20h sharing violation, 21h lock violation, 52h the
// directory cannot take another entry. In each table the first row that matches decides.
namespace veldrim::testing::expected {

struct Outcome {
  // The error raised; nullopt where the run goes on: a missing file is created, or a refused
  // device information reads as a disk file.
  std::optional<uint16_t> error;
  bool asks_extended_error = false;
};

// A DOS error or extended error that a row matches whatever it is.
inline constexpr uint16_t kAnyCode = 0xFFFF;

// The DOS versions a row holds for. DOS 2 has no extended error: it is never asked for there.
enum class Dos : uint8_t { kAny, k2, k3OrLater };

// The low byte of a mode word; a row's modes are a mask of them.
enum class FileMode : uint8_t {
  kSequentialInput = 0x01,
  kSequentialOutput = 0x02,
  kRandom = 0x04,
  kAppend = 0x08,
  kBinary = 0x20,
};
inline constexpr uint8_t kInput = 0x01;
inline constexpr uint8_t kOutput = 0x02;
inline constexpr uint8_t kOtherModes = 0x04 | 0x08 | 0x20;
inline constexpr uint8_t kAnyMode = kInput | kOutput | kOtherModes;

// The calls of an open: the open itself and, for a missing file that the mode creates, the
// create, the close of the handle it gives, and the open again.
enum class OpenStep : uint8_t { kOpen, kCreate, kCloseCreated, kOpenAgain };

struct OpenRow {
  OpenStep step;
  uint8_t modes;
  uint16_t dos_error;
  uint16_t extended_error;
  Dos dos;
  Outcome outcome;
};

inline constexpr std::optional<uint16_t> kCreateFollows = std::nullopt;

// A refused call of an open. A sequential-input file is never created, so for it only the open
// has rows. A lack of handles (DOS error 4) is "Too many files" at every call and in every mode.
inline constexpr OpenRow kOpenFailures[] = {
    {OpenStep::kOpen, kAnyMode, 3, kAnyCode, Dos::kAny, {76}},
    {OpenStep::kOpen, kInput, 2, kAnyCode, Dos::kAny, {53}},
    {OpenStep::kOpen, kOutput | kOtherModes, 2, kAnyCode, Dos::kAny, {kCreateFollows}},
    {OpenStep::kOpen, kAnyMode, 5, kAnyCode, Dos::k2, {75}},
    {OpenStep::kOpen, kAnyMode, 5, 0x20, Dos::k3OrLater, {70, true}},
    {OpenStep::kOpen, kAnyMode, 5, 0x21, Dos::k3OrLater, {70, true}},
    {OpenStep::kOpen, kAnyMode, 5, kAnyCode, Dos::k3OrLater, {75, true}},
    {OpenStep::kOpen, kAnyMode, 4, kAnyCode, Dos::kAny, {67}},
    {OpenStep::kOpen, kInput, kAnyCode, kAnyCode, Dos::kAny, {53}},
    {OpenStep::kOpen, kOutput, kAnyCode, kAnyCode, Dos::kAny, {67}},
    {OpenStep::kOpen, kOtherModes, kAnyCode, kAnyCode, Dos::kAny, {75}},
    // The full directory is told apart where DOS can name it.
    {OpenStep::kCreate, kOutput, 5, kAnyCode, Dos::k2, {67}},
    {OpenStep::kCreate, kOtherModes, 5, kAnyCode, Dos::k2, {75}},
    {OpenStep::kCreate, kAnyMode, 5, 0x52, Dos::k3OrLater, {67, true}},
    {OpenStep::kCreate, kAnyMode, 5, kAnyCode, Dos::k3OrLater, {75, true}},
    {OpenStep::kCreate, kAnyMode, 2, kAnyCode, Dos::kAny, {53}},
    {OpenStep::kCreate, kAnyMode, 4, kAnyCode, Dos::kAny, {67}},
    {OpenStep::kCreate, kOutput, kAnyCode, kAnyCode, Dos::kAny, {67}},
    {OpenStep::kCreate, kOtherModes, kAnyCode, kAnyCode, Dos::kAny, {75}},
    // Whatever DOS error the close gives.
    {OpenStep::kCloseCreated, kAnyMode, kAnyCode, kAnyCode, Dos::k2, {75}},
    {OpenStep::kCloseCreated, kAnyMode, kAnyCode, 0x20, Dos::k3OrLater, {70, true}},
    {OpenStep::kCloseCreated, kAnyMode, kAnyCode, 0x21, Dos::k3OrLater, {70, true}},
    {OpenStep::kCloseCreated, kAnyMode, kAnyCode, kAnyCode, Dos::k3OrLater, {75, true}},
    {OpenStep::kOpenAgain, kAnyMode, 5, kAnyCode, Dos::k2, {75}},
    {OpenStep::kOpenAgain, kAnyMode, 5, 0x20, Dos::k3OrLater, {70, true}},
    {OpenStep::kOpenAgain, kAnyMode, 5, 0x21, Dos::k3OrLater, {70, true}},
    {OpenStep::kOpenAgain, kAnyMode, 5, kAnyCode, Dos::k3OrLater, {75, true}},
    {OpenStep::kOpenAgain, kAnyMode, 2, kAnyCode, Dos::kAny, {53}},
    {OpenStep::kOpenAgain, kAnyMode, 4, kAnyCode, Dos::kAny, {67}},
    {OpenStep::kOpenAgain, kOutput, kAnyCode, kAnyCode, Dos::kAny, {67}},
    {OpenStep::kOpenAgain, kOtherModes, kAnyCode, kAnyCode, Dos::kAny, {75}},
};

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

enum class Device : uint8_t { kEither, kDisk, kCharacter };

struct CallRow {
  Failure failure;
  Device device;
  uint16_t extended_error;
  Dos dos;
  Outcome outcome;
};

// Whatever DOS error the call returns.
inline constexpr CallRow kCallFailures[] = {
    {Failure::kRead, Device::kCharacter, kAnyCode, Dos::kAny, {57}},
    {Failure::kRead, Device::kDisk, kAnyCode, Dos::k2, {75}},
    {Failure::kRead, Device::kDisk, 0x20, Dos::k3OrLater, {70, true}},
    {Failure::kRead, Device::kDisk, 0x21, Dos::k3OrLater, {70, true}},
    {Failure::kRead, Device::kDisk, kAnyCode, Dos::k3OrLater, {75, true}},
    {Failure::kWrite, Device::kCharacter, kAnyCode, Dos::kAny, {57}},
    {Failure::kWrite, Device::kDisk, kAnyCode, Dos::k2, {75}},
    {Failure::kWrite, Device::kDisk, 0x20, Dos::k3OrLater, {70, true}},
    {Failure::kWrite, Device::kDisk, 0x21, Dos::k3OrLater, {70, true}},
    {Failure::kWrite, Device::kDisk, kAnyCode, Dos::k3OrLater, {75, true}},
    {Failure::kClose, Device::kCharacter, kAnyCode, Dos::kAny, {57}},
    {Failure::kClose, Device::kDisk, kAnyCode, Dos::k2, {75}},
    {Failure::kClose, Device::kDisk, 0x20, Dos::k3OrLater, {70, true}},
    {Failure::kClose, Device::kDisk, 0x21, Dos::k3OrLater, {70, true}},
    {Failure::kClose, Device::kDisk, kAnyCode, Dos::k3OrLater, {75, true}},
    {Failure::kShortWrite, Device::kCharacter, kAnyCode, Dos::kAny, {57}},
    {Failure::kShortWrite, Device::kDisk, kAnyCode, Dos::kAny, {61}},
    {Failure::kMoveFilePointer, Device::kEither, kAnyCode, Dos::kAny, {63}},
    {Failure::kRawMode, Device::kEither, kAnyCode, Dos::kAny, {57}},
    {Failure::kCurrentDirectory, Device::kEither, kAnyCode, Dos::kAny, {68}},
    // Its carry is not looked at.
    {Failure::kDeviceInformation, Device::kEither, kAnyCode, Dos::kAny, {std::nullopt}},
};

// A critical error code from 0 to 0Fh, or any.
inline constexpr uint8_t kAnyCriticalCode = 0xFF;

struct CriticalRow {
  uint8_t code;
  Device device;
  uint16_t extended_error;
  Dos dos;
  Outcome outcome;
};

// A critical error met on a disk or a character device. The handler asks for the extended error
// wherever DOS has one, whatever the code.
inline constexpr CriticalRow kCriticalErrors[] = {
    {kAnyCriticalCode, Device::kEither, 0x20, Dos::k3OrLater, {70, true}},
    {kAnyCriticalCode, Device::kEither, 0x21, Dos::k3OrLater, {70, true}},
    {0x00, Device::kEither, kAnyCode, Dos::k3OrLater, {70, true}},     // write-protected disk
    {0x01, Device::kEither, kAnyCode, Dos::k3OrLater, {68, true}},     // unit not recognised
    {0x09, Device::kEither, kAnyCode, Dos::k3OrLater, {27, true}},     // printer out of paper
    {0x0A, Device::kEither, kAnyCode, Dos::k3OrLater, {25, true}},     // write fault
    {0x02, Device::kDisk, kAnyCode, Dos::k3OrLater, {71, true}},       // drive not ready
    {0x02, Device::kCharacter, kAnyCode, Dos::k3OrLater, {24, true}},  // device timeout
    {0x07, Device::kDisk, kAnyCode, Dos::k3OrLater, {72, true}},       // medium not recognised
    {kAnyCriticalCode, Device::kEither, kAnyCode, Dos::k3OrLater, {57, true}},
    {0x00, Device::kEither, kAnyCode, Dos::k2, {70}},
    {0x01, Device::kEither, kAnyCode, Dos::k2, {68}},
    {0x09, Device::kEither, kAnyCode, Dos::k2, {27}},
    {0x0A, Device::kEither, kAnyCode, Dos::k2, {25}},
    {0x02, Device::kDisk, kAnyCode, Dos::k2, {71}},
    {0x02, Device::kCharacter, kAnyCode, Dos::k2, {24}},
    {0x07, Device::kDisk, kAnyCode, Dos::k2, {72}},
    {kAnyCriticalCode, Device::kEither, kAnyCode, Dos::k2, {57}},
};

// Whether a row's columns hold for the inputs.
constexpr bool Holds(Dos dos, uint8_t dos_major) {
  return dos == Dos::kAny || (dos == Dos::k2) == (dos_major < 3);
}
constexpr bool Holds(uint16_t row_code, uint16_t code) {
  return row_code == kAnyCode || row_code == code;
}
constexpr bool Holds(Device device, bool character_device) {
  return device == Device::kEither || (device == Device::kCharacter) == character_device;
}

constexpr Outcome OpenFailure(OpenStep step, FileMode mode, uint8_t dos_major, uint16_t dos_error,
                              uint16_t extended_error) {
  for (const OpenRow& row : kOpenFailures) {
    if (row.step == step && (row.modes & static_cast<uint8_t>(mode)) != 0 &&
        Holds(row.dos_error, dos_error) && Holds(row.extended_error, extended_error) &&
        Holds(row.dos, dos_major)) {
      return row.outcome;
    }
  }
  return {};
}

constexpr Outcome CallFailure(Failure failure, bool character_device, uint8_t dos_major,
                              uint16_t extended_error) {
  for (const CallRow& row : kCallFailures) {
    if (row.failure == failure && Holds(row.device, character_device) &&
        Holds(row.extended_error, extended_error) && Holds(row.dos, dos_major)) {
      return row.outcome;
    }
  }
  return {};
}

constexpr Outcome CriticalError(uint8_t code, CriticalDevice device, uint8_t dos_major,
                                uint16_t extended_error) {
  for (const CriticalRow& row : kCriticalErrors) {
    if ((row.code == kAnyCriticalCode || row.code == code) &&
        Holds(row.device, device == CriticalDevice::kCharacter) &&
        Holds(row.extended_error, extended_error) && Holds(row.dos, dos_major)) {
      return row.outcome;
    }
  }
  return {};
}

}  // namespace veldrim::testing::expected
