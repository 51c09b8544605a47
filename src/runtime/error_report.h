#pragma once

#include <cstdint>

#include "runtime/error_numbers.h"
#include "runtime/run_time.h"

namespace veldrim {

// The module name, as the report prints it: eight characters.
inline constexpr char kModuleName[] = "VELDRIM ";

// The one-line report of an error, with its location unless it is a start-up error.
void WriteErrorReport(RunTime& run_time, RunError error);

}  // namespace veldrim
