#pragma once

#include <cstdint>

#include "platform/dos_constants.h"

namespace veldrim {

// The host call that met a failure: the same host error means different things to different
// calls.
enum class HostOperation : uint8_t {
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kClose,
  kMoveFilePointer,
  kDeviceInformation,
};

// What a failed host call becomes on the DOS side. Each host's table of its own errors (errno,
// GetLastError()) gives one; HostedDos::EndFailedCall carries it out.
struct DosOutcome {
  enum class Kind : uint8_t {
    kFailure,         // carry set, `error` in AX, `extended` from function 59h
    kCriticalError,   // handed to the critical-error handler with `critical_code`
    kNothingWritten,  // a full disk or a file size limit: the write succeeds with 0 bytes
    kEndOfData,       // a read that the host fails at the end of the data: it succeeds with 0 bytes
  };

  Kind kind = Kind::kFailure;
  DosError error = DosError::kNone;  // for a critical error: the failure without a handler
  DosError extended = DosError::kNone;
  uint8_t critical_code = 0;

  static constexpr DosOutcome Failure(DosError error, DosError extended) {
    return {Kind::kFailure, error, extended, 0};
  }
  // As on DOS, the extended error is the code plus 13h; without a handler the call is refused
  // with access denied.
  static constexpr DosOutcome CriticalError(uint8_t code) {
    return {Kind::kCriticalError, DosError::kAccessDenied, CriticalExtendedError(code), code};
  }
};

}  // namespace veldrim
