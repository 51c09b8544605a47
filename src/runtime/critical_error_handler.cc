#include "runtime/critical_error_handler.h"

#include "runtime/error_rules.h"
#include "runtime/raise_error.h"
#include "runtime/run_time.h"

namespace veldrim {

void CriticalErrorHandler(void* context, uint8_t error_code, CriticalDevice device) {
  RunTime& run_time = *static_cast<RunTime*>(context);
  DosServices& dos = run_time.dos;
  if (run_time.resetting_disks) return;
  if (error_code == kCriticalWriteProtected) {
    run_time.resetting_disks = true;
    dos.DiskReset();
    run_time.resetting_disks = false;
  }
  const ExtendedError extended = AskExtendedError(run_time);
  // Leaves DOS's critical-error state.
  dos.GetVersion();
  if (run_time.created_handle_closing) {
    const uint16_t handle = *run_time.created_handle_closing;
    run_time.created_handle_closing.reset();
    // The error is the critical one, whatever this close answers.
    static_cast<void>(dos.CloseHandle(handle));
  }
  RaiseError(run_time, CriticalErrorNumber(error_code, device, extended));
}

}  // namespace veldrim
