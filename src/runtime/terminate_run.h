#pragma once

#include <cstdint>

#include "runtime/error_numbers.h"
#include "runtime/run_time.h"

namespace veldrim {

// The common end of every run: closes what is still open, shows the exit prompt after an error
// on the console, gives back what start-up changed and ends the process.
[[noreturn]] void TerminateRun(RunTime& run_time, uint8_t exit_code);

// The normal end of the run: nothing is pending, exit code 0.
[[noreturn]] void EndRun(RunTime& run_time);

// The exit code after `error` was the first one reported.
uint8_t ExitCodeForError(RunError error);

}  // namespace veldrim
