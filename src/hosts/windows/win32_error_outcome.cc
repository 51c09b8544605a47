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

Win32Outcome Failure(uint16_t error, uint16_t extended) {
  return Win32Outcome{Win32Outcome::Kind::kFailure, error, extended, 0};
}

bool DiskFull(uint32_t error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
         error == kErrorDiskQuotaExceeded || error == ERROR_FILE_TOO_LARGE;
}

}  // namespace

Win32Outcome ClassifyWin32Error(uint32_t error, Win32Operation operation) {
  const auto code = static_cast<uint16_t>(error);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_DRIVE:
      return Failure(code, code);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRONG_DISK:
    case ERROR_CANNOT_MAKE:
      return Failure(kDosAccessDenied, code);
    default:
      break;
  }
  if (error >= kFirstCriticalError && error <= kLastCriticalError) {
    const auto critical_code = static_cast<uint8_t>(error - kCriticalExtendedErrorBase);
    return Win32Outcome{Win32Outcome::Kind::kCriticalError, kDosAccessDenied, code, critical_code};
  }
  // DOS reports a full disk as a write that took fewer bytes than asked for, and a directory
  // without room for the entry as "cannot make directory entry".
  if (operation == Win32Operation::kWrite && DiskFull(error)) {
    return Win32Outcome{Win32Outcome::Kind::kNothingWritten};
  }
  if (operation == Win32Operation::kCreate && DiskFull(error)) {
    return Failure(kDosAccessDenied, kExtendedCannotMakeEntry);
  }
  if (operation == Win32Operation::kRead &&
      (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE)) {
    return Win32Outcome{Win32Outcome::Kind::kEndOfData};
  }
  return Failure(kDosAccessDenied, kDosAccessDenied);
}

}  // namespace veldrim
