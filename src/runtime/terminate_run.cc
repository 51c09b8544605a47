/*
 * Ends the run in one fixed order: files are closed, the exit prompt may be shown, saved machine
 * settings are put back, an observer is told, and the process ends. What gets undone depends on
 * the optionals in RunTime that start-up fills as it goes. The prompt comes before the restoring,
 * so the wait for a key still runs under the run's own vectors and break setting.
 */
#include "runtime/terminate_run.h"

#include "runtime/console_text.h"
#include "runtime/error_numbers.h"
#include "runtime/message_table.h"
#include "runtime/run_observer.h"

namespace veldrim {
namespace {

// Long enough for a key released after the failure not to answer the prompt; volatile so that the
// compiler keeps it.
void Pause() {
  // The 200,000 increments exceed what 16 bits can count, hence uint32_t.
  volatile uint32_t counter = 0;
  for (int outer = 0; outer < 200; ++outer) {
    for (int inner = 0; inner < 1000; ++inner) counter = counter + 1;
  }
}

void ShowExitPrompt(DosServices& dos) {
  WriteConsoleText(dos, "\r\n");
  WriteConsoleText(dos, FindMessage(kMessageHitAnyKey));
  Pause();
  dos.FlushAndReadKey();
  WriteConsoleText(dos, "\r\n");
}

}  // namespace

uint8_t ExitCodeForError(RunError error) {
  const uint16_t code = CodeOf(error);
  // Code 255 is kept, but 256 becomes 1, because the cast alone would make it 0, the code of a
  // normal end.
  return code <= 0xFF ? static_cast<uint8_t>(code) : 1;
}

void TerminateRun(RunTime& run_time, uint8_t exit_code) {
  DosServices& dos = run_time.dos;
  if (run_time.files != nullptr) run_time.files->CloseAllFiles();
  if (!IsStartupError(run_time.pending_error)) {
    if (run_time.pending_error != RunError::kNone && !run_time.standard_input_not_console &&
        !run_time.standard_output_not_console) {
      ShowExitPrompt(dos);
    }
    if (run_time.saved_break_checking) dos.SetBreakChecking(*run_time.saved_break_checking);
    if (const auto& saved = run_time.saved_processor_exception_vectors) {
      for (const ProcessorException exception : kProcessorExceptions) {
        dos.SetProcessorExceptionVector(exception, (*saved)[exception]);
      }
    }
    if (run_time.saved_critical_error_vector) {
      dos.SetCriticalErrorVector(*run_time.saved_critical_error_vector);
    }
  }
  if (RunObserver* const observer = FactListener(run_time)) observer->RunEnds(exit_code);
  EndProcess(dos, exit_code);
}

void EndRun(RunTime& run_time) {
  // Cleared first, since a leftover error could bring up the prompt.
  run_time.pending_error = RunError::kNone;
  TerminateRun(run_time, 0);
}

}  // namespace veldrim
