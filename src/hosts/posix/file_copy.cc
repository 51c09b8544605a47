#include "hosts/posix/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace veldrim {
namespace {

constexpr size_t kBlockSize = size_t{64} * 1024;
constexpr size_t kLargestKernelCopy = size_t{1} << 30;

// What a method answers: done, not supported here (the next one is tried, from `copied` on), or
// failed with errno.
struct MethodResult {
  bool supported = true;
  int error_number = 0;
};

// A file system or kernel that cannot do a method says so with one of these.
bool Unsupported(int error_number) {
  return error_number == EOPNOTSUPP || error_number == ENOTTY || error_number == EXDEV ||
         error_number == EINVAL || error_number == ENOSYS;
}

MethodResult Reflink(int source, int copy) {
  if (ioctl(copy, FICLONE, source) == 0) return {};
  return {false, 0};
}

MethodResult KernelCopy(int source, int copy, off_t& copied) {
  for (;;) {
    off_t in = copied;
    off_t out = copied;
    const ssize_t moved = copy_file_range(source, &in, copy, &out, kLargestKernelCopy, 0);
    if (moved == 0) return {};
    if (moved > 0) {
      copied += moved;
    } else if (errno != EINTR) {
      return Unsupported(errno) ? MethodResult{false, 0} : MethodResult{true, errno};
    }
  }
}

MethodResult ReadAndWrite(int source, int copy, off_t& copied) {
  // On the stack: a shortage of memory met half-way would end the run with the copy left behind.
  std::array<char, kBlockSize> block;
  for (;;) {
    const ssize_t got = pread(source, block.data(), block.size(), copied);
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return {true, errno};
    }
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = pwrite(copy, block.data() + written, static_cast<size_t>(got - written),
                                 copied + written);
      if (put == 0) return {true, ENOSPC};
      if (put < 0 && errno != EINTR) return {true, errno};
      if (put > 0) written += put;
    }
    copied += got;
  }
}

// 0 when every byte of `source` is in `copy`, else errno.
int CopyBytes(int source, int copy, CopyMethod first) {
  off_t copied = 0;
  if (first == CopyMethod::kReflink) {
    // A reflink takes the whole file or nothing.
    if (Reflink(source, copy).supported) return 0;
    first = CopyMethod::kKernelCopy;
  }
  if (first == CopyMethod::kKernelCopy) {
    const MethodResult step = KernelCopy(source, copy, copied);
    if (step.supported) return step.error_number;
  }
  return ReadAndWrite(source, copy, copied).error_number;
}

FileCopy Failed(int error_number) {
  return {FileCopy::Outcome::kFailed, std::strerror(error_number)};
}

// The entry is removed only while it is still the file made here.
void RemoveCopy(int copy, const std::string& name) {
  struct stat made;
  struct stat entry;
  if (fstat(copy, &made) == 0 && lstat(name.c_str(), &entry) == 0 && made.st_dev == entry.st_dev &&
      made.st_ino == entry.st_ino) {
    unlink(name.c_str());
  }
}

FileCopy CopyInto(int source, const std::string& copy, mode_t mode, CopyMethod first) {
  // Open to the owner alone until it is whole.
  int made;
  do {
    made = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (made < 0 && errno == EINTR);
  if (made < 0) {
    if (errno == EEXIST) return {FileCopy::Outcome::kExists, ""};
    return Failed(errno);
  }
  int error_number = CopyBytes(source, made, first);
  if (error_number == 0 && fchmod(made, mode & 0777) != 0) error_number = errno;
  if (error_number == 0 && fsync(made) != 0) error_number = errno;
  if (error_number != 0) RemoveCopy(made, copy);
  // After fsync a failed close has nothing left to lose.
  close(made);
  return error_number == 0 ? FileCopy{} : Failed(error_number);
}

}  // namespace

FileCopy CopyToNewFile(int source, const std::string& source_name, const std::string& copy,
                       bool unless_empty, CopyMethod first) {
  struct stat status;
  if (fstat(source, &status) != 0) return Failed(errno);
  if (!S_ISREG(status.st_mode)) return {FileCopy::Outcome::kFailed, "is not a regular file"};
  if (unless_empty && status.st_size == 0) return {FileCopy::Outcome::kEmpty, ""};
  // Non-blocking, in case the name now leads to a FIFO.
  const int readable = open(source_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (readable < 0) return Failed(errno);
  struct stat reopened;
  FileCopy result;
  if (fstat(readable, &reopened) != 0) {
    result = Failed(errno);
  } else if (reopened.st_dev != status.st_dev || reopened.st_ino != status.st_ino) {
    result = {FileCopy::Outcome::kFailed, "was replaced by another file after it was opened"};
  } else {
    result = CopyInto(readable, copy, status.st_mode, first);
  }
  close(readable);
  return result;
}

}  // namespace veldrim
