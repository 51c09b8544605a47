#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos_services.h"
#include "runtime/error_numbers.h"

namespace veldrim {

// Where an error arose: the segment of the program's code and the return point of the call of the
// step that was running.
struct ErrorLocation {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

class RunObserver;

// What the end of the run needs of the file layer.
class OpenFileCloser {
 public:
  virtual void CloseAllFiles() = 0;

 protected:
  ~OpenFileCloser() = default;
};

// The run's string space: what is left of a 64 KB data segment once the program's variables, the
// run-time's data and its 2 KB stack are placed, and so the most characters one field may hold.
// The reader keeps only what the conversion of a field can look at and counts the rest, so the
// space itself is never allocated.
inline constexpr uint32_t kStringSpaceSize = 61440;

// The state of the run-time that start-up sets, the steps of the run read and the end gives back.
struct RunTime {
  explicit RunTime(DosServices& services) : dos(services) {}

  DosServices& dos;
  // Connected by Program: the files that the end of the run closes, and the handler that start-up
  // installs in the critical-error vector.
  OpenFileCloser* files = nullptr;
  CriticalErrorVector critical_error_handler;
  // What a host may want to know of the run; none on DOS.
  RunObserver* observer = nullptr;

  DosVersion version;
  bool standard_input_not_console = false;
  bool standard_output_not_console = false;

  // The error being handled, if any.
  RunError pending_error = RunError::kNone;
  // The first error reported in this run, which decides the exit code.
  RunError first_reported_error = RunError::kNone;
  ErrorLocation location;

  std::optional<bool> saved_break_checking;
  std::optional<CriticalErrorVector> saved_critical_error_vector;
  std::optional<ProcessorExceptionVectors> saved_processor_exception_vectors;
};

}  // namespace veldrim
