#pragma once

#include "platform/dos_services.h"
#include "runtime/run_time.h"

namespace veldrim {

// What start-up installs in the divide-error and overflow vectors: a divide error raises 11
// "Division by zero", an overflow trap 6 "Overflow", in place of the step that was running.
// REQUIRES: the run time outlives the run.
ProcessorExceptionVector ProcessorExceptionHandler(RunTime& run_time);

}  // namespace veldrim
