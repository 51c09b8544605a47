#pragma once

#include "runtime/run_time.h"

namespace veldrim {

// Everything before the first step of the run. Returns only when start-up succeeded; its
// failures end the process.
void RunStartup(RunTime& run_time);

}  // namespace veldrim
