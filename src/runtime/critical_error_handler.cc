#include "runtime/critical_error_handler.h"

#include "runtime/error_rules.h"
#include "runtime/raise_error.h"

namespace veldrim {

void CriticalErrorHandler::Enter(void* context, uint8_t error_code, CriticalDevice device) {
  static_cast<CriticalErrorHandler*>(context)->Handle(error_code, device);
}

void CriticalErrorHandler::Handle(uint8_t error_code, CriticalDevice device) {
  DosServices& dos = run_time_.dos;
  if (resetting_disks_) return;
  if (error_code == kCriticalWriteProtected) {
    resetting_disks_ = true;
    dos.DiskReset();
    resetting_disks_ = false;
  }
  const ExtendedError extended = AskExtendedError(run_time_);
  // Leaves DOS's critical-error state.
  dos.GetVersion();
  if (created_handle_) {
    const uint16_t handle = *created_handle_;
    // Taken first: a critical error in this close, or in the closes at the end of the run, does
    // not close it again.
    created_handle_.reset();
    // The error is the critical one, whatever this close answers.
    static_cast<void>(dos.CloseHandle(handle));
  }
  RaiseError(run_time_, CriticalErrorNumber(error_code, device, extended));
}

}  // namespace veldrim
