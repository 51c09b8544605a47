#pragma once

#include <cstdint>

#include "hosts/hosted/dos_outcome.h"

namespace veldrim {

// Maps GetLastError() of `operation` to its DOS outcome. The low Win32 error numbers are DOS's own
// extended errors: 2 to 6, 12 and 15 are the DOS error codes themselves, 19 to 31 the critical
// errors 0 to 0Ch (plus 13h), 32 to 34 and 82 extended errors of an access denied.
DosOutcome ClassifyWin32Error(uint32_t error, HostOperation operation);

}  // namespace veldrim
