#pragma once

#include <cstdint>

#include "runtime/dos_services.h"

namespace veldrim {

// Installed on the critical-error vector for the whole run; `context` is the RunTime. It never
// asks DOS to retry or fail: it raises the matching run-time error in place of the call that met
// the failure. It returns, answering "ignore", only for a failure met while it resets the disks.
void CriticalErrorHandler(void* context, uint8_t error_code, CriticalDevice device);

}  // namespace veldrim
