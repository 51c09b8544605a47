#include "hosts/posix/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/posix/ending_signals.h"

namespace veldrim {
namespace {

constexpr size_t kBlockSize = size_t{64} * 1024;
constexpr off_t kLargestKernelCopy = off_t{1} << 30;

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

// The bytes from `copied` up to `end` go to the same place in the copy; a source that ends
// before then has shrunk, and its copy ends there too.
MethodResult KernelCopy(int source, int copy, off_t& copied, off_t end) {
  while (copied < end) {
    off_t in = copied;
    off_t out = copied;
    const auto length = static_cast<size_t>(std::min(end - copied, kLargestKernelCopy));
    const ssize_t moved = copy_file_range(source, &in, copy, &out, length, 0);
    if (moved == 0) return {};
    if (moved > 0) {
      copied += moved;
    } else if (errno != EINTR) {
      return Unsupported(errno) ? MethodResult{false, 0} : MethodResult{true, errno};
    }
  }
  return {};
}

MethodResult ReadAndWrite(int source, int copy, off_t& copied, off_t end) {
  // On the stack: a shortage of memory met half-way would end the run with the copy left behind.
  std::array<char, kBlockSize> block;
  while (copied < end) {
    const auto wanted = static_cast<size_t>(std::min(end - copied, off_t{kBlockSize}));
    const ssize_t got = pread(source, block.data(), wanted, copied);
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
  return {};
}

// A stretch of the source that holds data, [start, end); start is `size` when none is left. A
// file system that cannot tell where its holes are gives all the rest as data.
struct Extent {
  off_t start;
  off_t end;
};

Extent NextData(int source, off_t from, off_t size) {
  const off_t start = lseek(source, from, SEEK_DATA);
  if (start < 0) return errno == ENXIO ? Extent{size, size} : Extent{from, size};
  if (start >= size) return {size, size};
  const off_t end = lseek(source, start, SEEK_HOLE);
  return {start, end < start || end > size ? size : end};
}

// 0 when every byte of the first `size` of `source` is in `copy`, its holes left holes, else
// errno.
int CopyBytes(int source, int copy, off_t size, CopyMethod method) {
  if (method == CopyMethod::kReflink) {
    // A reflink takes the whole file or nothing.
    if (Reflink(source, copy).supported) return 0;
    method = CopyMethod::kKernelCopy;
  }
  for (Extent data = NextData(source, 0, size); data.start < size;
       data = NextData(source, data.end, size)) {
    off_t copied = data.start;
    if (method == CopyMethod::kKernelCopy) {
      const MethodResult step = KernelCopy(source, copy, copied, data.end);
      if (step.error_number != 0) return step.error_number;
      if (!step.supported) method = CopyMethod::kReadAndWrite;
    }
    if (method == CopyMethod::kReadAndWrite) {
      const MethodResult step = ReadAndWrite(source, copy, copied, data.end);
      if (step.error_number != 0) return step.error_number;
    }
  }
  // The length is the source's, with the hole it may end in.
  return ftruncate(copy, size) == 0 ? 0 : errno;
}

// The bytes, then the permissions, then the disk: all before the copy has its name.
int Fill(int source, int copy, off_t size, mode_t mode, CopyMethod first) {
  if (const int error_number = CopyBytes(source, copy, size, first); error_number != 0) {
    return error_number;
  }
  if (fchmod(copy, mode & 0777) != 0) return errno;
  return fsync(copy) == 0 ? 0 : errno;
}

// The new entry is on the disk once its directory is. A file system that keeps no directories
// of its own to sync says EINVAL.
int SyncDirectory(const std::string& directory) {
  const int opened = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return errno;
  const int error_number = fsync(opened) == 0 || errno == EINVAL ? 0 : errno;
  close(opened);
  return error_number;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

FileCopy Failed(int error_number) {
  return {FileCopy::Outcome::kFailed, std::strerror(error_number)};
}

FileCopy Outcome(int error_number) {
  if (error_number == EEXIST) return {FileCopy::Outcome::kExists, ""};
  return error_number == 0 ? FileCopy{} : Failed(error_number);
}

// The entry is removed only while it is still the file made here. Safe in a signal handler.
void RemoveCopy(int copy, const char* name) {
  struct stat made;
  struct stat entry;
  if (fstat(copy, &made) == 0 && lstat(name, &entry) == 0 && made.st_dev == entry.st_dev &&
      made.st_ino == entry.st_ino) {
    unlink(name);
  }
}

// The copy that has a name while it is made, for the handler of a signal that ends the process.
// Changed only while every signal is blocked.
struct NamedCopy {
  int descriptor = -1;
  const char* name = nullptr;
};
NamedCopy named;

void RemoveAndEnd(int signal_number) {
  if (named.name != nullptr) RemoveCopy(named.descriptor, named.name);
  EndWithDefaultAction(signal_number);
}

// A copy under a name from the moment it is made until Settle: a signal that ends the process
// in between removes it first.
class NamedWhileMade {
 public:
  NamedWhileMade() { sigfillset(&all_); }
  ~NamedWhileMade() {
    Settle([] {});
  }
  NamedWhileMade(const NamedWhileMade&) = delete;
  NamedWhileMade& operator=(const NamedWhileMade&) = delete;

  // `open` makes the file `name` and opens it: the descriptor, or -1 with errno. No signal comes
  // between the two, nor before the handlers know the name.
  template <typename Open>
  int Make(const char* name, const Open& open) {
    sigset_t previous_mask;
    sigprocmask(SIG_BLOCK, &all_, &previous_mask);
    const int made = open();
    const int error_number = errno;
    if (made >= 0) {
      named = {made, name};
      handlers_.Install(&RemoveAndEnd, all_);
      previous_mask_ = previous_mask;
      armed_ = true;
    }
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    errno = error_number;
    return made;
  }

  // `settle` gives the copy its final name or removes it, with no signal between that and the
  // end of the handlers.
  template <typename Then>
  void Settle(const Then& settle) {
    if (!armed_) return;
    sigprocmask(SIG_BLOCK, &all_, nullptr);
    settle();
    named = {};
    handlers_.Restore();
    armed_ = false;
    sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
  }

 private:
  sigset_t all_;
  sigset_t previous_mask_{};
  EndingSignalHandlers handlers_;
  bool armed_ = false;
};

// What a copy in a place tells the one who tried it.
struct PlaceResult {
  bool supported = true;  // else nothing was made, and the next place is tried
  FileCopy copy;
};

// An unnamed file is linked through its descriptor: by /proc, or where that is not mounted by
// the descriptor itself, which some kernels allow only with the right to search any directory.
int LinkUnnamed(int file, const std::string& copy) {
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(file);
  if (linkat(AT_FDCWD, by_descriptor.c_str(), AT_FDCWD, copy.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno != ENOENT) return errno;
  return linkat(file, "", AT_FDCWD, copy.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Nothing is left of a copy that has no name yet, whatever ends the process.
PlaceResult CopyUnnamed(int source, off_t size, const std::string& copy, mode_t mode,
                        CopyMethod first) {
  const std::string directory = DirectoryOf(copy);
  int made;
  do {
    made = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  } while (made < 0 && errno == EINTR);
  if (made < 0) {
    // Kernels without O_TMPFILE take it for O_DIRECTORY.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return {false, {}};
    return {true, Failed(errno)};
  }
  int error_number = Fill(source, made, size, mode, first);
  if (error_number == 0) error_number = LinkUnnamed(made, copy);
  if (error_number == 0) {
    error_number = SyncDirectory(directory);
    if (error_number != 0) RemoveCopy(made, copy.c_str());
  }
  close(made);
  return {true, Outcome(error_number)};
}

// Whether a call that gives a name only where there is none failed for want of support.
bool NoReplacingNameUnsupported(int error_number) {
  return Unsupported(error_number) || error_number == EPERM;
}

PlaceResult CopyUnderTemporaryName(int source, off_t size, const std::string& copy, mode_t mode,
                                   CopyMethod first) {
  std::string temporary = copy + kTemporarySuffix + "XXXXXX";
  NamedWhileMade guard;
  const int made =
      guard.Make(temporary.c_str(), [&temporary] { return mkostemp(temporary.data(), O_CLOEXEC); });
  if (made < 0) return {true, Failed(errno)};
  int error_number = Fill(source, made, size, mode, first);
  bool supported = true;
  guard.Settle([&] {
    if (error_number == 0 &&
        renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) != 0) {
      error_number = errno;
      if (NoReplacingNameUnsupported(error_number)) {
        error_number = link(temporary.c_str(), copy.c_str()) == 0 ? 0 : errno;
        supported = !NoReplacingNameUnsupported(error_number);
      }
    }
    // After a link, or to drop what cannot have the name.
    RemoveCopy(made, temporary.c_str());
  });
  if (error_number == 0) {
    error_number = SyncDirectory(DirectoryOf(copy));
    if (error_number != 0) RemoveCopy(made, copy.c_str());
  }
  close(made);
  return {supported, Outcome(error_number)};
}

// Where no name can be given without replacing an entry, the copy is made under its own, which
// O_EXCL and O_NOFOLLOW keep from replacing or following one.
FileCopy CopyUnderFinalName(int source, off_t size, const std::string& copy, mode_t mode,
                            CopyMethod first) {
  NamedWhileMade guard;
  const int made = guard.Make(copy.c_str(), [&copy] {
    int opened;
    do {
      opened = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (opened < 0 && errno == EINTR);
    return opened;
  });
  if (made < 0) return Outcome(errno);
  int error_number = Fill(source, made, size, mode, first);
  if (error_number == 0) error_number = SyncDirectory(DirectoryOf(copy));
  guard.Settle([&] {
    if (error_number != 0) RemoveCopy(made, copy.c_str());
  });
  close(made);
  return Outcome(error_number);
}

FileCopy CopyInto(int source, off_t size, const std::string& copy, mode_t mode, CopyMethod first,
                  CopyPlace place) {
  // Refused before the bytes are copied; an entry that appears later is found when the copy is
  // given its name.
  struct stat entry;
  if (lstat(copy.c_str(), &entry) == 0) return {FileCopy::Outcome::kExists, ""};
  if (place == CopyPlace::kUnnamed) {
    const PlaceResult unnamed = CopyUnnamed(source, size, copy, mode, first);
    if (unnamed.supported) return unnamed.copy;
    place = CopyPlace::kTemporaryName;
  }
  if (place == CopyPlace::kTemporaryName) {
    const PlaceResult temporary = CopyUnderTemporaryName(source, size, copy, mode, first);
    if (temporary.supported) return temporary.copy;
  }
  return CopyUnderFinalName(source, size, copy, mode, first);
}

}  // namespace

FileCopy CopyToNewFile(int source, const std::string& source_name, const std::string& copy,
                       bool unless_empty, CopyMethod first, CopyPlace place) {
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
    result = CopyInto(readable, status.st_size, copy, status.st_mode, first, place);
  }
  close(readable);
  return result;
}

}  // namespace veldrim
