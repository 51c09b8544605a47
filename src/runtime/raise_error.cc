#include "runtime/raise_error.h"

#include "runtime/error_report.h"
#include "runtime/run_observer.h"
#include "runtime/terminate_run.h"

namespace veldrim {

void RaiseError(RunTime& run_time, RunError error) {
  // The location stays that of the step that was running, also for an error raised while the
  // run ends after an earlier one.
  run_time.pending_error = error;
  if (run_time.first_reported_error == RunError::kNone) run_time.first_reported_error = error;
  if (run_time.observer != nullptr) run_time.observer->ErrorRaised(error, run_time.location);
  WriteErrorReport(run_time, error);
  TerminateRun(run_time, ExitCodeForError(run_time.first_reported_error));
}

}  // namespace veldrim
