#pragma once

#include <cstdint>

#include "platform/dos_services.h"

namespace veldrim {

// The Win32 call that met a failure: the same error means different things to different calls.
enum class Win32Operation : uint8_t {
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kClose,
  kDeviceInformation,
};

// What a failed Win32 call becomes on the DOS side.
struct Win32Outcome {
  enum class Kind : uint8_t {
    kFailure,         // carry set, `error` in AX, `extended` from function 59h
    kCriticalError,   // handed to the critical-error handler with `critical_code`
    kNothingWritten,  // a full disk: the write succeeds with 0 bytes
    kEndOfData,       // a read at the end of a file, or from a pipe whose writer has gone: 0 bytes
  };

  Kind kind = Kind::kFailure;
  uint16_t error = 0;  // for a critical error: the failure when no handler is installed
  uint16_t extended = 0;
  uint8_t critical_code = 0;
};

// Maps GetLastError() of `operation` to its DOS outcome. The low Win32 error numbers are DOS's own
// extended errors: 2 to 6, 12 and 15 are the DOS error codes themselves, 19 to 31 the critical
// errors 0 to 0Ch (plus 13h), 32 to 34 and 82 extended errors of an access denied.
Win32Outcome ClassifyWin32Error(uint32_t error, Win32Operation operation);

}  // namespace veldrim
