#pragma once

#include "hosts/hosted/dos_outcome.h"
#include "platform/dos_services.h"

namespace veldrim {

// Maps an errno of `operation` to its DOS outcome. `device` tells a disk file from a character
// device, FIFO or socket, where an EAGAIN is not a lock. A file not found (2) is upgraded to path
// not found (3) by the caller, which alone can tell that a directory of the path is missing.
DosOutcome ClassifyErrno(int error_number, HostOperation operation, CriticalDevice device);

}  // namespace veldrim
