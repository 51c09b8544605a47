#include "hosts/posix/errno_outcome.h"

#include <cerrno>

namespace veldrim {
namespace {

DosOutcome Failure(uint16_t error, uint16_t extended) {
  return DosOutcome{DosOutcome::Kind::kFailure, error, extended, 0};
}

DosOutcome Critical(uint8_t code) {
  return DosOutcome{DosOutcome::Kind::kCriticalError, kDosAccessDenied,
                    static_cast<uint16_t>(code + kCriticalExtendedErrorBase), code};
}

bool OpensAFile(HostOperation operation) {
  return operation == HostOperation::kOpen || operation == HostOperation::kCreate;
}

}  // namespace

DosOutcome ClassifyErrno(int error_number, HostOperation operation, CriticalDevice device) {
  switch (error_number) {
    case ENOENT:
      return Failure(kDosFileNotFound, kDosFileNotFound);
    case ENOTDIR:
      return Failure(kDosPathNotFound, kDosPathNotFound);
    case EACCES:
    case EPERM:
    case EISDIR:
      return Failure(kDosAccessDenied, kDosAccessDenied);
    case ETXTBSY:
      return Failure(kDosAccessDenied, kExtendedSharingViolation);
    case EBADF:
      return Failure(kDosInvalidHandle, kDosInvalidHandle);
    case EROFS:
      return Critical(kCriticalWriteProtected);
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return Critical(kCriticalNotReady);
    case EMEDIUMTYPE:
      return Critical(kCriticalUnknownMedium);
    default:
      break;
  }
  // A terminal or pipe that fails is the device's own failure, reported like any refused call.
  if (error_number == EIO && device == CriticalDevice::kDisk) {
    return Critical(kCriticalGeneralFailure);
  }
  // On a character device or pipe EAGAIN means "no data yet", not somebody else's lock.
  if ((error_number == EAGAIN || error_number == EWOULDBLOCK) && device == CriticalDevice::kDisk) {
    return Failure(kDosAccessDenied, kExtendedLockViolation);
  }
  // DOS reports a full disk as a write that took fewer bytes than asked for.
  if (operation == HostOperation::kWrite &&
      (error_number == ENOSPC || error_number == EFBIG || error_number == EDQUOT)) {
    return DosOutcome{DosOutcome::Kind::kNothingWritten, 0, 0, 0};
  }
  if (operation == HostOperation::kCreate && (error_number == ENOSPC || error_number == EDQUOT)) {
    return Failure(kDosAccessDenied, kExtendedCannotMakeEntry);
  }
  if (OpensAFile(operation) && (error_number == EMFILE || error_number == ENFILE)) {
    return Failure(kDosTooManyOpenFiles, kDosTooManyOpenFiles);
  }
  return Failure(kDosAccessDenied, kDosAccessDenied);
}

}  // namespace veldrim
