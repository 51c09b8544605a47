#include "hosts/posix/posix_dos.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hosts/posix/name_lookup.h"
#include "hosts/posix/quiet_terminal.h"

namespace veldrim {
namespace {

constexpr size_t kLargestTransfer = 0xFFFF;  // a DOS count is 16 bits

CriticalDevice DeviceKind(const struct stat& status) {
  return S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)
             ? CriticalDevice::kCharacter
             : CriticalDevice::kDisk;
}

// Only called after a failure; a handle that cannot even be examined counts as a disk file.
CriticalDevice DeviceOfHandle(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return CriticalDevice::kDisk;
  return DeviceKind(status);
}

// A file read is opened as cat opens it, so a FIFO waits for its writer. Writing stays
// non-blocking: a FIFO without a reader must not hang the run, nor a file another process holds a
// lease on.
int OpenDescriptor(const std::string& file, int flags) {
  if ((flags & O_ACCMODE) != O_RDONLY) flags |= O_NONBLOCK;
  int descriptor;
  do {
    descriptor = open(file.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// A file system without locks holds none: only a lock of another process counts. The record lock
// (open file description owned, so it also meets POSIX record locks) and the whole-file lock are
// separate kinds on Linux; programs use either, so both are taken.
bool LockedElsewhere(int descriptor, bool for_writing) {
  struct flock range = {};
  range.l_type = for_writing ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  if (fcntl(descriptor, F_OFD_SETLK, &range) != 0 && (errno == EAGAIN || errno == EACCES)) {
    return true;
  }
  int result;
  do {
    result = flock(descriptor, (for_writing ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result != 0 && errno == EWOULDBLOCK;
}

bool DirectoryExists(const std::string& directory) {
  struct stat status;
  return stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void CloseQuietly(int descriptor) { close(descriptor); }

// A descriptor inherited in non-blocking mode must still wait, as DOS's console calls do.
bool WaitedFor(int descriptor, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return errno == EINTR;
  pollfd ready{descriptor, events, 0};
  return poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

bool IsSocket(const std::string& file) {
  struct stat status;
  return stat(file.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

bool SameFile(const struct stat& status, dev_t device, ino_t inode) {
  return status.st_dev == device && status.st_ino == inode;
}

// Whether the entry at `file` is now another file than the one given; a missing entry is left to
// the open to report.
bool EntryIsAnotherFile(const std::string& file, bool follow_link, dev_t device, ino_t inode) {
  struct stat status;
  const int found = follow_link ? stat(file.c_str(), &status) : lstat(file.c_str(), &status);
  return found == 0 && !SameFile(status, device, inode);
}

std::string SameFileReason(const std::string& other) {
  return "is the same file as " + other + ", which is open already";
}

std::string UnlistedDirectoryReason(const HostPath& path) {
  const std::string directory =
      path.directory == "." ? "the working directory" : "the directory " + path.directory;
  return directory + " cannot be listed (" + std::strerror(path.listing_error) +
         "), so a differently spelled file may be missed";
}

}  // namespace

// A create that finds an entry there opens it as the existing file it names.
PosixDos::OpenedEntry PosixDos::OpenEntry(const std::string& file, int flags) {
  OpenedEntry opened;
  opened.descriptor = OpenDescriptor(file, flags);
  if (opened.descriptor < 0 && errno == EEXIST && (flags & O_CREAT) != 0) {
    opened.existing = true;
    opened.descriptor = OpenDescriptor(file, flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW));
    // The entry is a link that leads nowhere: nothing may be made where it points.
    if (opened.descriptor < 0 && errno == ENOENT) {
      opened.error_number = EACCES;
      opened.refusal = "a symbolic link that leads nowhere";
      return opened;
    }
  }
  if (opened.descriptor >= 0) return opened;
  opened.error_number = errno;
  // A socket cannot be opened, but it is no device that could become ready either.
  if (opened.error_number == ENXIO && IsSocket(file)) {
    opened.error_number = EACCES;
    opened.refusal = "is a socket";
  }
  return opened;
}

PosixDos::HandleState& PosixDos::StateOf(int descriptor) {
  const size_t index = static_cast<size_t>(descriptor);
  if (index >= handles_.size()) handles_.resize(index + 1);
  return handles_[index];
}

std::optional<uint64_t> PosixDos::PositionOf(int descriptor) const {
  const size_t index = static_cast<size_t>(descriptor);
  if (index >= handles_.size() || !handles_[index].positioned) return std::nullopt;
  return handles_[index].position;
}

uint8_t PosixDos::CurrentDrive() { return kDriveC; }

DosResult<> PosixDos::CurrentDirectory(uint8_t drive, DirectoryName& directory) {
  if (drive != kCurrentDriveNumber && drive != kDriveC + 1) {
    NoteFailure("drive " + std::string(1, static_cast<char>('A' + drive - 1)) + ":",
                "no such drive here");
    return DosResult<>::Failure(FailWithCode(DosError::kInvalidDrive));
  }
  // The directory itself is always the root; the query only proves that it still exists.
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      NoteFailure("the current directory", errno);
      return DosResult<>::Failure(FailWithCode(DosError::kInvalidDrive));
    }
    buffer.resize(buffer.size() * 2);
  }
  directory[0] = '\0';
  return DosResult<>::Success();
}

DosResult<uint16_t> PosixDos::OpenHandle(std::string_view path, uint8_t access) {
  // Only the open that comes next after a create can be its open again.
  const std::optional<CreatedFile> created = std::exchange(created_, std::nullopt);
  int flags;
  switch (access & kAccessCodeBits) {
    case 0:
      flags = O_RDONLY;
      break;
    case 1:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      return DosResult<uint16_t>::Failure(FailWithCode(DosError::kInvalidAccess));
  }
  const bool opens_created = created && created->dos_path == path;
  return OpenPath(path, flags, HostOperation::kOpen, opens_created ? &*created : nullptr);
}

// DOS would truncate an existing file here; the host never does, and it never follows a symbolic
// link to make a file: an entry that is there already (a file that appeared since the open failed,
// or a link) is opened as the existing file it names instead. The open again that follows takes
// that file only.
DosResult<uint16_t> PosixDos::CreateHandle(std::string_view path, uint16_t /*attributes*/) {
  created_.reset();
  return OpenPath(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, HostOperation::kCreate);
}

// Between a create and its open again by name, whoever may write the directory can put another
// entry in the file's place; the open again checks that it finds the file the create had, before
// and after the open, and does not follow a link to a file that the create made.
DosResult<uint16_t> PosixDos::OpenPath(std::string_view path, int flags, HostOperation operation,
                                       const CreatedFile* created) {
  if (named_files_.IsStandardInput(path)) return OpenStandardInput(flags, operation);
  const HostPath host_path = Resolve(path);
  if (host_path.error != DosError::kNone) {
    if (host_path.listing_error != 0) {
      NoteFailure(host_path.file, UnlistedDirectoryReason(host_path));
    } else {
      NoteFailure(std::string(path), "not a file of the working directory (drive C:)");
    }
    return DosResult<uint16_t>::Failure(FailWithCode(host_path.error));
  }
  if (created != nullptr) {
    if (created->made) flags |= O_NOFOLLOW;
    if (EntryIsAnotherFile(host_path.file, !created->made, created->device, created->inode)) {
      return RefuseReplaced(host_path.file);
    }
  }
  const OpenedEntry opened = OpenEntry(host_path.file, flags);
  if (opened.descriptor < 0) {
    if (created != nullptr && created->made && opened.error_number == ELOOP) {
      return RefuseReplaced(host_path.file);
    }
    return OpenFailure(opened, host_path, operation);
  }
  struct stat status;
  const bool known = fstat(opened.descriptor, &status) == 0;
  if (created != nullptr && !(known && SameFile(status, created->device, created->inode))) {
    CloseQuietly(opened.descriptor);
    return RefuseReplaced(host_path.file);
  }
  const DosResult<uint16_t> admitted = Admit(opened.descriptor, host_path.file, flags, operation);
  if (admitted.failed()) {
    CloseQuietly(opened.descriptor);
  } else if (operation == HostOperation::kCreate) {
    // A file that cannot be examined matches nothing, so its open again is refused.
    created_ = CreatedFile{std::string(path), known ? status.st_dev : 0, known ? status.st_ino : 0,
                           !opened.existing};
  }
  return admitted;
}

// The list on standard input is a duplicate of descriptor 0, so that the run's close leaves the
// process's own standard input open. A regular file is put back, at each open, to where it stood at
// the first, so that the check before the run and the run itself each read it whole; the
// duplicate shares its offset with descriptor 0, which is left where the last read ended.
DosResult<uint16_t> PosixDos::OpenStandardInput(int flags, HostOperation operation) {
  const std::string file(kStandardInputName);
  const int descriptor = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) {
    NoteFailure(file, errno);
    return DosResult<uint16_t>::Failure(OpenError(Fail(errno, operation, CriticalDevice::kDisk)));
  }
  struct stat status;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    if (!standard_input_start_) standard_input_start_ = lseek(descriptor, 0, SEEK_CUR);
    if (*standard_input_start_ >= 0) {
      static_cast<void>(lseek(descriptor, *standard_input_start_, SEEK_SET));
    }
  }
  const DosResult<uint16_t> admitted = Admit(descriptor, file, flags, operation, true);
  if (admitted.failed()) CloseQuietly(descriptor);
  return admitted;
}

DosResult<uint16_t> PosixDos::OpenFailure(const OpenedEntry& opened, const HostPath& path,
                                          HostOperation operation) {
  if (opened.refusal != nullptr) {
    NoteFailure(path.file, opened.refusal);
  } else {
    NoteFailure(path.file, opened.error_number);
  }
  DosOutcome outcome = ClassifyErrno(opened.error_number, operation, CriticalDevice::kDisk);
  // Only here can a missing file be told from a missing directory of its path.
  if (outcome.kind == DosOutcome::Kind::kFailure && outcome.error == DosError::kFileNotFound &&
      !DirectoryExists(path.directory)) {
    outcome.error = outcome.extended = DosError::kPathNotFound;
  }
  return DosResult<uint16_t>::Failure(OpenError(EndFailedCall(outcome, CriticalDevice::kDisk)));
}

DosResult<uint16_t> PosixDos::RefuseReplaced(const std::string& file) {
  NoteFailure(file, "replaced by another file after it was created");
  return DosResult<uint16_t>::Failure(FailWithCode(DosError::kAccessDenied));
}

// The checks that an opened descriptor must pass before it becomes a DOS handle; the caller closes
// it when one fails.
DosResult<uint16_t> PosixDos::Admit(int descriptor, const std::string& file, int flags,
                                    HostOperation operation, bool shared_description) {
  using Result = DosResult<uint16_t>;
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    NoteFailure(file, errno);
    return Result::Failure(OpenError(Fail(errno, operation, CriticalDevice::kDisk)));
  }
  // DOS opens no directory as a file, and a file without its owner-write bit is read-only, as the
  // DOS attribute would make it, for the superuser too.
  const bool for_writing = (flags & O_ACCMODE) != O_RDONLY;
  if (S_ISDIR(status.st_mode)) {
    NoteFailure(file, "is a directory");
    return Result::Failure(FailWithCode(DosError::kAccessDenied));
  }
  if (for_writing && (status.st_mode & S_IWUSR) == 0) {
    // The name is a spelling of doom.wad, which a shell takes as it stands.
    NoteFailure(file,
                "read-only (no owner write permission); chmod u+w " + file + " makes it writable");
    return Result::Failure(FailWithCode(DosError::kAccessDenied));
  }
  if (descriptor > 0xFFFF) {
    NoteFailure(file, EMFILE);
    return Result::Failure(FailWithCode(DosError::kTooManyOpenFiles));
  }
  // The handle of a create is only closed again; the file is locked when it is opened. This
  // process's own open of the file under another name would hold it as another program's would.
  if (operation == HostOperation::kOpen && S_ISREG(status.st_mode)) {
    if (const std::optional<std::string> other =
            OpenUnderAnotherName(descriptor, status, for_writing)) {
      NoteFailure(file, SameFileReason(*other));
      return Result::Failure(FailWithCode(DosError::kAccessDenied, DosError::kLockViolation));
    }
    if (!shared_description && LockedElsewhere(descriptor, for_writing)) {
      NoteFailure(file, "locked by another program");
      return Result::Failure(FailWithCode(DosError::kAccessDenied, DosError::kLockViolation));
    }
  }
  const int status_flags = fcntl(descriptor, F_GETFL);
  if (status_flags < 0 || fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    NoteFailure(file, errno);
    return Result::Failure(OpenError(Fail(errno, operation, CriticalDevice::kDisk)));
  }
  HandleState& state = StateOf(descriptor);
  state = HandleState{};
  state.known = true;
  state.seekable = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
  state.file = file;
  // A device, FIFO or socket keeps one host read per DOS read: it delivers what has come so far.
  if (S_ISREG(status.st_mode) && !for_writing) state.read_ahead = std::make_unique<ReadAhead>();
  if (for_writing && operation == HostOperation::kOpen) {
    state.mapping = TargetMapping::Map(descriptor, file, status);
  }
  ForgetFailure();
  return Result::Success(static_cast<uint16_t>(descriptor));
}

std::optional<std::string> PosixDos::OpenUnderAnotherName(int descriptor, const struct stat& status,
                                                          bool for_writing) const {
  for (size_t index = 0; index < handles_.size(); ++index) {
    const int other = static_cast<int>(index);
    if (other == descriptor || handles_[index].file.empty()) continue;
    struct stat other_status;
    if (fstat(other, &other_status) != 0 || !SameFile(other_status, status.st_dev, status.st_ino)) {
      continue;
    }
    const int other_flags = fcntl(other, F_GETFL);
    if (for_writing || (other_flags >= 0 && (other_flags & O_ACCMODE) != O_RDONLY)) {
      return handles_[index].file;
    }
  }
  return std::nullopt;
}

DosError PosixDos::RefuseWriting(uint16_t handle) {
  struct stat status;
  if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) return DosError::kNone;
  const std::optional<std::string> other = OpenUnderAnotherName(handle, status, true);
  if (!other) return DosError::kNone;
  const std::string file = FileOf(handle);
  static_cast<void>(CloseHandle(handle));
  NoteFailure(file, SameFileReason(*other));
  return FailWithCode(DosError::kAccessDenied, DosError::kLockViolation);
}

std::optional<uint64_t> PosixDos::FileLength(uint16_t handle) const {
  struct stat status;
  if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(status.st_size);
}

HostAccount::ByteFound PosixDos::ByteAt(uint16_t handle, uint64_t offset) {
  using Kind = ByteFound::Kind;
  struct stat status;
  if (fstat(handle, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) {
    return {};
  }
  // A block device tells no length by fstat: its read says where it ends.
  if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) <= offset) {
    return {Kind::kPastTheEnd};
  }
  HandleState& state = StateOf(handle);
  if (!state.reader_tried) {
    state.reader_tried = true;
    state.reader = OpenReader(handle, status);
  }
  if (state.reader.get() < 0) return {};
  uint8_t byte = 0;
  ssize_t read;
  do {
    read = pread(state.reader.get(), &byte, 1, static_cast<off_t>(offset));
  } while (read < 0 && errno == EINTR);
  if (read == 1) return {Kind::kByte, byte};
  return {read == 0 ? Kind::kPastTheEnd : Kind::kUnread};
}

// The run's own descriptor may be open for writing only, so the file is opened again for reading:
// through the process's link to that descriptor, or by its name where there is none. Either must
// lead to the same file. The owner-read bit decides for the superuser too, as the owner-write bit
// does for writing. O_NONBLOCK: another process's lease on the file must not hold the run.
UniqueDescriptor PosixDos::OpenReader(uint16_t handle, const struct stat& status) const {
  if ((status.st_mode & S_IRUSR) == 0) return UniqueDescriptor();
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  int descriptor = open(link.c_str(), flags);
  if (descriptor < 0 && errno == ENOENT && handle < handles_.size() &&
      !handles_[handle].file.empty()) {
    descriptor = open(handles_[handle].file.c_str(), flags);
  }
  UniqueDescriptor reader(descriptor);
  struct stat found;
  if (descriptor < 0 || fstat(descriptor, &found) != 0 ||
      !SameFile(found, status.st_dev, status.st_ino)) {
    return UniqueDescriptor();
  }
  return reader;
}

DosResult<> PosixDos::CloseHandle(uint16_t handle) {
  const std::string file = FileOf(handle);
  // The mapping goes first, before the descriptor it was made for, and tells whether the file
  // system still took the marks stored since the last write. Its refusal is reported as the
  // write's would have been, once the descriptor is closed: a critical error does not come back.
  // A full disk, which a write reports by the count it took, fails the close itself.
  if (handle < handles_.size() && handles_[handle].mapping != nullptr) {
    const int refused = handles_[handle].mapping->Release();
    if (refused != 0) {
      StateOf(handle) = HandleState{};
      close(handle);
      NoteFailure(file, refused);
      DosOutcome outcome = ClassifyErrno(refused, HostOperation::kWrite, CriticalDevice::kDisk);
      if (outcome.kind == DosOutcome::Kind::kNothingWritten) {
        outcome = ClassifyErrno(refused, HostOperation::kClose, CriticalDevice::kDisk);
      }
      return ResultOf(EndFailedCall(outcome, CriticalDevice::kDisk));
    }
  }
  struct stat status;
  if (fstat(handle, &status) != 0) {
    NoteFailure(file, errno);
    return ResultOf(Fail(errno, HostOperation::kClose, CriticalDevice::kDisk));
  }
  StateOf(handle) = HandleState{};
  // After EINTR the descriptor is closed all the same; closing it again could hit another file.
  if (close(handle) != 0 && errno != EINTR) {
    NoteFailure(file, errno);
    return ResultOf(Fail(errno, HostOperation::kClose, DeviceKind(status)));
  }
  return DosResult<>::Success();
}

// A mapped target hears of each host read that may wait: of a device or FIFO, or a refill of a
// read-ahead.
void PosixDos::BeforeHostRead() {
  for (HandleState& state : handles_) {
    if (state.mapping != nullptr) state.mapping->BeforeHostRead();
  }
}

DosResult<uint16_t> PosixDos::ReadHandle(uint16_t handle, std::span<uint8_t> buffer) {
  const size_t count = std::min(buffer.size(), kLargestTransfer);
  if (handle < handles_.size() && handles_[handle].read_ahead != nullptr) {
    const ReadAhead::Served served =
        handles_[handle].read_ahead->Serve(buffer.first(count), [this, handle](auto block) {
          BeforeHostRead();
          return read(handle, block.data(), block.size());
        });
    if (served.error_number != 0) {
      return TransferFailure(handle, served.error_number, HostOperation::kRead);
    }
    ForgetFailure();
    return DosResult<uint16_t>::Success(static_cast<uint16_t>(served.count));
  }
  BeforeHostRead();
  return Transfer(handle, HostOperation::kRead, [&](std::optional<uint64_t> position) {
    return position ? pread(handle, buffer.data(), count, static_cast<off_t>(*position))
                    : read(handle, buffer.data(), count);
  });
}

// One host call per DOS write, or none where the mapping takes the byte: a short count is the
// caller's to judge, as DOS reports it.
DosResult<uint16_t> PosixDos::WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) {
  // Where the mapping leaves a write to pwrite, its offset, for the mapping's log.
  std::optional<uint64_t> offered;
  if (handle < handles_.size() && handles_[handle].mapping != nullptr) {
    HandleState& state = handles_[handle];
    if (bytes.size() == 1 && state.positioned) {
      const TargetMapping::Stored stored = state.mapping->Store(state.position, bytes[0]);
      if (stored.done) {
        ++state.position;
        ForgetFailure();
        return DosResult<uint16_t>::Success(1);
      }
      if (stored.error_number != 0) {
        return TransferFailure(handle, stored.error_number, HostOperation::kWrite);
      }
      offered = state.position;
    } else {
      // The mapping takes one byte at a recorded position only; before any other write it goes.
      const int refused = state.mapping->Release();
      state.mapping.reset();
      if (refused != 0) return TransferFailure(handle, refused, HostOperation::kWrite);
    }
  }
  const size_t count = std::min(bytes.size(), kLargestTransfer);
  const DosResult<uint16_t> written =
      Transfer(handle, HostOperation::kWrite, [&](std::optional<uint64_t> position) {
        return position ? pwrite(handle, bytes.data(), count, static_cast<off_t>(*position))
                        : write(handle, bytes.data(), count);
      });
  if (offered && !written.failed() && written.value == 1 && handles_[handle].mapping != nullptr) {
    handles_[handle].mapping->Written(*offered, bytes[0]);
  }
  return written;
}

MarksWritten PosixDos::WriteMarks(uint16_t handle, std::span<const uint32_t> offsets,
                                  uint8_t byte) {
  if (handle >= handles_.size() || handles_[handle].mapping == nullptr) {
    return DosServices::WriteMarks(handle, offsets, byte);
  }
  MarksWritten done;
  while (done.count < offsets.size()) {
    HandleState& state = handles_[handle];
    if (state.mapping != nullptr) {
      const size_t stored = state.mapping->StoreRun(offsets.subspan(done.count), byte);
      if (stored != 0) {
        done.count += static_cast<uint32_t>(stored);
        // As the move and the write of the last mark stored would leave them.
        state.positioned = true;
        state.position = uint64_t{offsets[done.count - 1]} + 1;
        ForgetFailure();
        if (done.count == offsets.size()) break;
      }
    }
    // The mark that the loop did not take goes by this host's own 42h and 40h.
    const MarksWritten one = DosServices::WriteMarks(handle, offsets.subspan(done.count, 1), byte);
    done.count += one.count;
    done.stop = one.stop;
    if (done.stop != MarksWritten::Stop::kNone) break;
  }
  return done;
}

DosResult<PlainMarks> PosixDos::MarkPlainRecords(uint16_t list, uint16_t target, uint8_t byte) {
  const auto not_served = DosResult<PlainMarks>::Failure(DosError::kInvalidFunction);
  // The switch that keeps every run on the record-by-record way, for the tests that compare the
  // two.
  const char* const switched = getenv("VELDRIM_WHOLE_LIST_PASS");
  if (switched != nullptr && std::string_view(switched) == "off") return not_served;
  if (list >= handles_.size() || target >= handles_.size() || list == target) return not_served;
  HandleState& list_state = handles_[list];
  HandleState& target_state = handles_[target];
  if (target_state.mapping == nullptr || list_state.read_ahead == nullptr ||
      list_state.read_ahead->Holds()) {
    return not_served;
  }
  struct stat status;
  if (fstat(list, &status) != 0 || !S_ISREG(status.st_mode)) return not_served;
  const off_t start = lseek(list, 0, SEEK_CUR);
  if (start < 0 || start > status.st_size) return not_served;
  const uint64_t list_size = static_cast<uint64_t>(status.st_size);
  const WholeListPass pass = MarkWholeList(
      list, static_cast<uint64_t>(start), list_size, *target_state.mapping, byte,
      PassThreads(pass_threads_, list_size - static_cast<uint64_t>(start)), pass_progress_);
  // The list is read on from the first record not marked. A regular file is placed within its
  // size without fail; were it not, the run would read the list from where it stands and make
  // the marks made so far once more, the same bytes.
  if (lseek(list, static_cast<off_t>(pass.list_end), SEEK_SET) < 0 || pass.records == 0) {
    return not_served;
  }
  // As the 42h and 40h of the last mark would leave the target.
  target_state.positioned = true;
  target_state.position = uint64_t{pass.last_offset} + 1;
  ForgetFailure();
  return DosResult<PlainMarks>::Success({pass.records, pass.last_offset});
}

// A read or write: at the recorded position when there is one, which then advances.
template <typename HostCall>
DosResult<uint16_t> PosixDos::Transfer(uint16_t handle, HostOperation operation,
                                       HostCall host_call) {
  using Result = DosResult<uint16_t>;
  const std::optional<uint64_t> position = PositionOf(handle);
  ssize_t transferred;
  do {
    transferred = host_call(position);
  } while (transferred < 0 && errno == EINTR);
  if (transferred < 0) return TransferFailure(handle, errno, operation);
  ForgetFailure();
  if (position) handles_[handle].position = *position + static_cast<uint64_t>(transferred);
  return Result::Success(static_cast<uint16_t>(transferred));
}

DosResult<uint16_t> PosixDos::TransferFailure(uint16_t handle, int error_number,
                                              HostOperation operation) {
  NoteFailure(FileOf(handle), error_number);
  return ResultOf<uint16_t>(Fail(error_number, operation, DeviceOfHandle(handle)));
}

// Only records the position: the next transfer on the handle happens there in one pread or
// pwrite. A device or pipe has no position, so nothing is recorded for it.
DosResult<uint32_t> PosixDos::MoveFilePointer(uint16_t handle, uint32_t offset) {
  HandleState& state = StateOf(handle);
  if (!state.known) {
    struct stat status;
    if (fstat(handle, &status) != 0) {
      NoteFailure(FileOf(handle), errno);
      return ResultOf(Fail(errno, HostOperation::kMoveFilePointer, CriticalDevice::kDisk), offset);
    }
    state = HandleState{};
    state.known = true;
    state.seekable = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
  }
  if (state.seekable) {
    state.positioned = true;
    state.position = offset;
    // Reads now happen where they are put, each with one pread.
    state.read_ahead.reset();
  }
  return DosResult<uint32_t>::Success(offset);
}

DosResult<uint16_t> PosixDos::GetDeviceInformation(uint16_t handle) {
  struct stat status;
  if (fstat(handle, &status) != 0) {
    return ResultOf<uint16_t>(
        Fail(errno, HostOperation::kDeviceInformation, CriticalDevice::kDisk));
  }
  if (DeviceKind(status) == CriticalDevice::kDisk) return DosResult<uint16_t>::Success(kDriveC);
  uint16_t information = kDeviceCharacter;
  // A terminal whose input is the list is no console to wait for a key on: the prompt would take
  // a key meant for nothing, or the end of the list typed there.
  const bool holds_list = handle == STDIN_FILENO && named_files_.IsStandardInput(kListDosPath);
  if (isatty(handle) && !holds_list) information |= kDeviceConsoleInput | kDeviceConsoleOutput;
  return DosResult<uint16_t>::Success(information);
}

// The host has no raw mode to switch to: its transfers never interpret the bytes.
DosResult<> PosixDos::SetDeviceInformation(uint16_t handle, uint16_t /*information*/) {
  if (fcntl(handle, F_GETFD) < 0) {
    return ResultOf(Fail(errno, HostOperation::kDeviceInformation, CriticalDevice::kDisk));
  }
  return DosResult<>::Success();
}

// Nobody is left to tell about a closed or broken standard output.
void PosixDos::DirectConsoleOutput(uint8_t character) {
  while (write(STDOUT_FILENO, &character, 1) < 0 && WaitedFor(STDOUT_FILENO, POLLOUT)) {
  }
}

void PosixDos::FlushAndReadKey() { ReadKey(STDIN_FILENO); }

// Nothing is buffered in the process, so there is nothing to flush.
void PosixDos::Terminate(uint8_t exit_code) { _exit(exit_code); }

std::optional<std::string_view> PosixDos::EnvironmentValue(std::string_view name) {
  const char* value = getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// The run needs double-precision arithmetic that rounds to nearest, ties to even: two sums that
// fall exactly halfway must go to the even neighbour, one down and one up.
bool PosixDos::CoprocessorPassesTest() {
  if (fegetround() != FE_TONEAREST) return false;
  volatile double one = 1.0;
  volatile double half_unit = 0x1p-53;  // half a unit in the last place of 1.0
  volatile double one_and_a_unit = one + 2 * half_unit;
  const double down = one + half_unit;
  const double up = one_and_a_unit + half_unit;
  return std::bit_cast<uint64_t>(down) == 0x3FF0000000000000 &&
         std::bit_cast<uint64_t>(up) == 0x3FF0000000000002;
}

std::string PosixDos::HostName(std::string_view dos_path) const {
  if (named_files_.IsStandardInput(dos_path)) return std::string(kStandardInputName);
  const HostPath host_path = Resolve(dos_path);
  return host_path.file.empty() ? std::string(dos_path) : host_path.file;
}

HostPath PosixDos::Resolve(std::string_view dos_path) const {
  const std::string* given = named_files_.PathOf(dos_path);
  return given != nullptr ? GivenPath(*given) : ResolveDosPath(dos_path);
}

void PosixDos::NoteFailure(const std::string& file, int error_number) {
  NoteFailure(file, std::strerror(error_number));
}

std::string PosixDos::FileOf(uint16_t handle) const {
  if (handle < handles_.size() && !handles_[handle].file.empty()) return handles_[handle].file;
  return "handle " + std::to_string(handle);
}

PosixDos::CallEnding PosixDos::Fail(int error_number, HostOperation operation,
                                    CriticalDevice device) {
  return EndFailedCall(ClassifyErrno(error_number, operation, device), device);
}

}  // namespace veldrim
