#pragma once

#include <cstdint>

#include "runtime/run_time.h"

namespace veldrim {

// Reports the error and ends the run. Every failure of every step arrives here.
[[noreturn]] void RaiseError(RunTime& run_time, uint16_t code);

}  // namespace veldrim
