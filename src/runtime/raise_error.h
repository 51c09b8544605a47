#pragma once

#include "runtime/error_numbers.h"
#include "runtime/run_time.h"

namespace veldrim {

// Reports the error and ends the run. Every failure of every step arrives here.
[[noreturn]] void RaiseError(RunTime& run_time, RunError error);

}  // namespace veldrim
