#pragma once

#include <cstdint>

#include "platform/dos_services.h"

namespace veldrim {

// The host call that met a failure: the same errno means different things to different calls.
enum class HostOperation : uint8_t {
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kClose,
  kMoveFilePointer,
  kDeviceInformation,
};

// What a failed host call becomes on the DOS side.
struct DosOutcome {
  enum class Kind : uint8_t {
    kFailure,         // carry set, `error` in AX, `extended` from function 59h
    kCriticalError,   // handed to the critical-error handler with `critical_code`
    kNothingWritten,  // a full disk or file size limit: the write succeeds with 0 bytes
  };

  Kind kind = Kind::kFailure;
  uint16_t error = 0;  // for a critical error: the failure when no handler is installed
  uint16_t extended = 0;
  uint8_t critical_code = 0;
};

// Maps an errno of `operation` to its DOS outcome. `device` tells a disk file from a character
// device, FIFO or socket, where an EAGAIN is not a lock. A file not found (2) is upgraded to path
// not found (3) by the caller, which alone can tell that a directory of the path is missing.
DosOutcome ClassifyErrno(int error_number, HostOperation operation, CriticalDevice device);

}  // namespace veldrim
