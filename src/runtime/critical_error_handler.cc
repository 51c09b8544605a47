#include "runtime/critical_error_handler.h"

#include "runtime/error_numbers.h"
#include "runtime/raise_error.h"
#include "runtime/run_time.h"

namespace veldrim {

uint16_t CriticalErrorNumber(uint8_t error_code, CriticalDevice device, bool sharing_failure) {
  if (sharing_failure) return kPermissionDenied;
  switch (error_code) {
    case kCriticalWriteProtected:
      return kPermissionDenied;
    case kCriticalUnknownUnit:
      return kDeviceUnavailable;
    case kCriticalOutOfPaper:
      return kOutOfPaper;
    case kCriticalWriteFault:
      return kDeviceFault;
    default:
      break;
  }
  if (device == CriticalDevice::kDisk) {
    if (error_code == kCriticalNotReady) return kDiskNotReady;
    if (error_code == kCriticalUnknownMedium) return kDiskMediaError;
    return kDeviceIoError;
  }
  return error_code == kCriticalNotReady ? kDeviceTimeout : kDeviceIoError;
}

void CriticalErrorHandler(void* context, uint8_t error_code, CriticalDevice device) {
  RunTime& run_time = *static_cast<RunTime*>(context);
  DosServices& dos = run_time.dos;
  if (run_time.resetting_disks) return;
  if (error_code == kCriticalWriteProtected) {
    run_time.resetting_disks = true;
    dos.DiskReset();
    run_time.resetting_disks = false;
  }
  bool sharing_failure = false;
  if (run_time.version.major >= 3) {
    const uint16_t extended = dos.GetExtendedError();
    sharing_failure = extended == kExtendedSharingViolation || extended == kExtendedLockViolation;
  }
  // Leaves DOS's critical-error state.
  dos.GetVersion();
  if (run_time.created_handle_closing) {
    const uint16_t handle = *run_time.created_handle_closing;
    run_time.created_handle_closing.reset();
    // The error is the critical one, whatever this close answers.
    static_cast<void>(dos.CloseHandle(handle));
  }
  RaiseError(run_time, CriticalErrorNumber(error_code, device, sharing_failure));
}

}  // namespace veldrim
