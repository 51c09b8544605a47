#pragma once

#include <cstdint>

#include "runtime/run_time.h"

namespace veldrim {

// Reports the error and ends the run. Every failure of every step arrives here.
[[noreturn]] void RaiseError(RunTime& run_time, uint16_t code);

// A refusal by DOS: 70 when DOS 3 or later names a sharing or lock violation as its extended
// error, else 75.
uint16_t AccessDeniedError(RunTime& run_time);

// A read, write or close that DOS refuses: 57 on a character device, else the access-denied
// error.
uint16_t RefusalError(RunTime& run_time, bool character_device);

}  // namespace veldrim
