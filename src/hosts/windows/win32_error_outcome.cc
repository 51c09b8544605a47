#include "hosts/windows/win32_error_outcome.h"

#include <windows.h>

namespace veldrim {
namespace {

// Not named by every SDK's headers.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

constexpr DWORD kFirstCriticalError = ERROR_WRITE_PROTECT;  // 19: critical error 0
constexpr DWORD kLastCriticalError = ERROR_GEN_FAILURE;     // 31: critical error 0Ch
static_assert(kFirstCriticalError == kCriticalExtendedErrorBase + kCriticalWriteProtected);
static_assert(kLastCriticalError == kCriticalExtendedErrorBase + kCriticalGeneralFailure);

bool DiskFull(uint32_t error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
         error == kErrorDiskQuotaExceeded || error == ERROR_FILE_TOO_LARGE;
}

}  // namespace

DosOutcome ClassifyWin32Error(uint32_t error, HostOperation operation) {
  // DOS's own number for the error, where it has one.
  const auto code = static_cast<DosError>(error);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_DRIVE:
      return DosOutcome::Failure(code, code);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRONG_DISK:
    case ERROR_CANNOT_MAKE:
      return DosOutcome::Failure(DosError::kAccessDenied, code);
    default:
      break;
  }
  if (error >= kFirstCriticalError && error <= kLastCriticalError) {
    return DosOutcome::CriticalError(static_cast<uint8_t>(error - kCriticalExtendedErrorBase));
  }
  // DOS reports a full disk as a write that took fewer bytes than asked for, and a directory
  // without room for the entry as "cannot make directory entry".
  if (operation == HostOperation::kWrite && DiskFull(error)) {
    return DosOutcome{DosOutcome::Kind::kNothingWritten};
  }
  if (operation == HostOperation::kCreate && DiskFull(error)) {
    return DosOutcome::Failure(DosError::kAccessDenied, DosError::kCannotMakeEntry);
  }
  if (operation == HostOperation::kRead &&
      (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE)) {
    return DosOutcome{DosOutcome::Kind::kEndOfData};
  }
  return DosOutcome::Failure(DosError::kAccessDenied, DosError::kAccessDenied);
}

}  // namespace veldrim
