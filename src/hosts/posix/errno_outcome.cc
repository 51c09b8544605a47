#include "hosts/posix/errno_outcome.h"

#include <cerrno>

namespace veldrim {
namespace {

bool OpensAFile(HostOperation operation) {
  return operation == HostOperation::kOpen || operation == HostOperation::kCreate;
}

}  // namespace

DosOutcome ClassifyErrno(int error_number, HostOperation operation, CriticalDevice device) {
  switch (error_number) {
    case ENOENT:
      return DosOutcome::Failure(DosError::kFileNotFound, DosError::kFileNotFound);
    case ENOTDIR:
      return DosOutcome::Failure(DosError::kPathNotFound, DosError::kPathNotFound);
    case EACCES:
    case EPERM:
    case EISDIR:
      return DosOutcome::Failure(DosError::kAccessDenied, DosError::kAccessDenied);
    case ETXTBSY:
      return DosOutcome::Failure(DosError::kAccessDenied, DosError::kSharingViolation);
    case EBADF:
      return DosOutcome::Failure(DosError::kInvalidHandle, DosError::kInvalidHandle);
    case EROFS:
      return DosOutcome::CriticalError(kCriticalWriteProtected);
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return DosOutcome::CriticalError(kCriticalNotReady);
    case EMEDIUMTYPE:
      return DosOutcome::CriticalError(kCriticalUnknownMedium);
    default:
      break;
  }
  // A terminal or pipe that fails is the device's own failure, reported like any refused call.
  if (error_number == EIO && device == CriticalDevice::kDisk) {
    return DosOutcome::CriticalError(kCriticalGeneralFailure);
  }
  // On a character device or pipe EAGAIN means "no data yet", not somebody else's lock.
  if ((error_number == EAGAIN || error_number == EWOULDBLOCK) && device == CriticalDevice::kDisk) {
    return DosOutcome::Failure(DosError::kAccessDenied, DosError::kLockViolation);
  }
  // DOS reports a full disk as a write that took fewer bytes than asked for.
  if (operation == HostOperation::kWrite &&
      (error_number == ENOSPC || error_number == EFBIG || error_number == EDQUOT)) {
    return DosOutcome{DosOutcome::Kind::kNothingWritten};
  }
  if (operation == HostOperation::kCreate && (error_number == ENOSPC || error_number == EDQUOT)) {
    return DosOutcome::Failure(DosError::kAccessDenied, DosError::kCannotMakeEntry);
  }
  if (OpensAFile(operation) && (error_number == EMFILE || error_number == ENFILE)) {
    return DosOutcome::Failure(DosError::kTooManyOpenFiles, DosError::kTooManyOpenFiles);
  }
  return DosOutcome::Failure(DosError::kAccessDenied, DosError::kAccessDenied);
}

}  // namespace veldrim
