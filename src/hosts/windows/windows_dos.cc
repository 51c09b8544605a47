#include "hosts/windows/windows_dos.h"

#include <windows.h>

#include <algorithm>
#include <cfloat>
#include <utility>

#include "hosts/windows/error_reason.h"
#include "hosts/windows/long_path.h"
#include "hosts/windows/quiet_console.h"
#include "hosts/windows/relative_path.h"
#include "hosts/windows/text_encoding.h"

namespace veldrim {
namespace {

constexpr size_t kLargestTransfer = 0xFFFF;  // a DOS count is 16 bits
constexpr uint16_t kFirstFileHandle = 5;     // as on DOS: 0 to 4 are the standard devices
constexpr size_t kHandleCount = 0x10000;
constexpr uint16_t kNoHandle = 0;  // a standard handle, which is never compared

constexpr DWORD kSharedMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::wstring Spelling(const std::wstring& relative);

std::string SameFileReason(const std::string& other) {
  return "is the same file as " + other + ", which is open already";
}

// What tells one file from another on this machine, hard links and all.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                      information.nFileIndexLow};
}

bool EndsInSeparator(const std::wstring& file) {
  return !file.empty() && (file.back() == L'\\' || file.back() == L'/');
}

// Why an open of `file` failed, in the words a user needs: Windows says "access denied" alike for
// a directory and for the read-only attribute.
std::string OpenFailureReason(const std::wstring& file, uint32_t error, bool for_writing) {
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "is a directory";
      if (for_writing && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        // The name is a spelling of doom.wad, which the command prompt takes as it stands.
        return "read-only (the read-only attribute is set); attrib -r " +
               NarrowText(Spelling(file), CodePage::kUtf8) + " clears it";
      }
    }
  }
  return ErrorReason(error);
}

// `relative` as the directory spells its entries ("White.Dat" for "white.dat"); a component that
// does not exist keeps the spelling it has.
std::wstring Spelling(const std::wstring& relative) {
  std::wstring spelled;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find(L'\\', start);
    if (end == std::wstring::npos) end = relative.size();
    const std::wstring path = spelled + relative.substr(start, end - start);
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(path.c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      spelled += entry.cFileName;
    } else {
      spelled += relative.substr(start, end - start);
    }
    if (end < relative.size()) spelled += L'\\';
    start = end + 1;
  }
  return spelled;
}

// Opens `file` for a create: an entry that is there is opened as the file it names, and one that
// names none (a symbolic link that leads nowhere) is refused, never followed to make a file;
// INVALID_HANDLE_VALUE with `refusal` or the last error set when it fails. Windows follows a link
// to create the file it names unless its own entry is looked at first; wine shows a link made on
// the Unix side as an entry that a create finds but an open does not.
HANDLE OpenForCreate(const std::wstring& file, uint32_t access, const char*& refusal) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    HANDLE made = CreateFileW(file.c_str(), access, kSharedMode, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE ||
        (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)) {
      return made;
    }
  }
  HANDLE existing = CreateFileW(file.c_str(), access, kSharedMode, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE &&
      (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
    refusal = "a symbolic link that leads nowhere";
  }
  return existing;
}

}  // namespace

WindowsDos::WindowsDos() : handles_(kFirstFileHandle) {
  const std::pair<DWORD, const wchar_t*> standard[] = {{STD_INPUT_HANDLE, L"standard input"},
                                                       {STD_OUTPUT_HANDLE, L"standard output"},
                                                       {STD_ERROR_HANDLE, L"standard error"}};
  for (size_t index = 0; index < std::size(standard); ++index) {
    HANDLE handle = GetStdHandle(standard[index].first);
    handles_[index] = HandleState{handle, GetFileType(handle) == FILE_TYPE_DISK, false, 0,
                                  standard[index].second};
  }
}

WindowsDos::HandleState* WindowsDos::StateOf(uint16_t handle) {
  if (handle >= handles_.size() || handles_[handle].handle == nullptr) return nullptr;
  return &handles_[handle];
}

CriticalDevice WindowsDos::DeviceOf(const HandleState& state) {
  return state.disk ? CriticalDevice::kDisk : CriticalDevice::kCharacter;
}

std::optional<uint16_t> WindowsDos::Admit(HandleState state) {
  auto slot = std::find_if(handles_.begin() + kFirstFileHandle, handles_.end(),
                           [](const HandleState& taken) { return taken.handle == nullptr; });
  if (slot == handles_.end()) {
    if (handles_.size() == kHandleCount) return std::nullopt;
    slot = handles_.insert(handles_.end(), HandleState{});
  }
  *slot = std::move(state);
  return static_cast<uint16_t>(slot - handles_.begin());
}

uint8_t WindowsDos::CurrentDrive() { return kDriveC; }

DosResult<> WindowsDos::CurrentDirectory(uint8_t drive, DirectoryName& directory) {
  if (drive != kCurrentDriveNumber && drive != kDriveC + 1) {
    NoteFailure("drive " + std::string(1, static_cast<char>('A' + drive - 1)) + ":",
                "no such drive here");
    return DosResult<>::Failure(FailWithCode(DosError::kInvalidDrive));
  }
  // The directory itself is always the root, however long its path; the query only proves that it
  // still exists.
  if (GetFileAttributesW(L".") == INVALID_FILE_ATTRIBUTES) {
    NoteFailure("the current directory", ErrorReason(GetLastError()));
    return DosResult<>::Failure(FailWithCode(DosError::kInvalidDrive));
  }
  directory[0] = '\0';
  return DosResult<>::Success();
}

DosResult<uint16_t> WindowsDos::OpenHandle(std::string_view path, uint8_t access) {
  switch (access & kAccessCodeBits) {
    case kAccessCodeRead:
      return OpenPath(path, GENERIC_READ, HostOperation::kOpen);
    case kAccessCodeWrite:
      return OpenPath(path, GENERIC_WRITE, HostOperation::kOpen);
    case kAccessCodeReadWrite:
      return OpenPath(path, GENERIC_READ | GENERIC_WRITE, HostOperation::kOpen);
    default:
      return DosResult<uint16_t>::Failure(FailWithCode(DosError::kInvalidAccess));
  }
}

// DOS would truncate an existing file here; this host never does, so a file that appeared since
// the open failed keeps its contents.
DosResult<uint16_t> WindowsDos::CreateHandle(std::string_view path, uint16_t /*attributes*/) {
  return OpenPath(path, GENERIC_READ | GENERIC_WRITE, HostOperation::kCreate);
}

DosResult<uint16_t> WindowsDos::OpenPath(std::string_view path, uint32_t access,
                                         HostOperation operation) {
  using Result = DosResult<uint16_t>;
  if (IsStandardInput(path)) return OpenStandardInput(access);
  const std::optional<std::wstring> file = FileOf(path);
  if (!file) {
    NoteFailure(NarrowText(WideText(path, CodePage::kOem), CodePage::kUtf8),
                "not a file of the working directory (drive C:)");
    return Result::Failure(FailWithCode(DosError::kPathNotFound));
  }
  // DOS compatibility mode: the file is shared with every other open of it, for reading and for
  // writing; only another program's narrower share mode refuses the open.
  const bool for_writing = (access & GENERIC_WRITE) != 0;
  const char* refusal = nullptr;
  HANDLE opened = operation == HostOperation::kCreate
                      ? OpenForCreate(*file, access, refusal)
                      : CreateFileW(file->c_str(), access, kSharedMode, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (refusal != nullptr) {
      error = ERROR_ACCESS_DENIED;
      NoteFailure(*file, refusal);
    } else if (error == ERROR_INVALID_NAME && EndsInSeparator(*file)) {
      // A file named as a directory (white.dat\ or white.dat/): no directory of the path is there.
      error = ERROR_PATH_NOT_FOUND;
      NoteFailure(*file, ErrorReason(ERROR_DIRECTORY));
    } else {
      NoteFailure(*file, OpenFailureReason(*file, error, for_writing));
    }
    return Result::Failure(OpenError(Fail(error, operation, CriticalDevice::kDisk)));
  }
  const bool disk = GetFileType(opened) == FILE_TYPE_DISK;
  // The handle of a create is only closed again. This process's own open of the file under
  // another name would let the run write into the list it reads.
  if (operation == HostOperation::kOpen && disk) {
    if (const std::optional<std::wstring> other =
            OpenUnderAnotherName(opened, for_writing, kNoHandle)) {
      ::CloseHandle(opened);
      NoteFailure(*file, SameFileReason(ShownName(*other)));
      return Result::Failure(FailWithCode(DosError::kAccessDenied, DosError::kLockViolation));
    }
  }
  const std::optional<uint16_t> handle =
      Admit(HandleState{opened, disk, false, 0, *file, for_writing});
  if (!handle) {
    ::CloseHandle(opened);
    NoteFailure(*file, ErrorReason(ERROR_TOO_MANY_OPEN_FILES));
    return Result::Failure(FailWithCode(DosError::kTooManyOpenFiles));
  }
  ForgetFailure();
  return Result::Success(*handle);
}

// The list on standard input is a duplicate of the standard input handle, so that the run's close
// leaves the process's own open; its bytes come as they are, as from any handle. A disk file is put
// back, at each open, to where it stood at the first, so that the check before the run and the run
// itself each read it whole.
DosResult<uint16_t> WindowsDos::OpenStandardInput(uint32_t access) {
  using Result = DosResult<uint16_t>;
  const std::wstring file = L"standard input";
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handles_[0].handle, GetCurrentProcess(), &duplicate, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    const DWORD error = GetLastError();
    NoteFailure(file, ErrorReason(error));
    return Result::Failure(OpenError(Fail(error, HostOperation::kOpen, CriticalDevice::kDisk)));
  }
  const bool disk = GetFileType(duplicate) == FILE_TYPE_DISK;
  if (disk) {
    if (!standard_input_start_) {
      LARGE_INTEGER start{};
      if (SetFilePointerEx(duplicate, LARGE_INTEGER{}, &start, FILE_CURRENT)) {
        standard_input_start_ = start.QuadPart;
      }
    }
    if (standard_input_start_) {
      LARGE_INTEGER start{};
      start.QuadPart = *standard_input_start_;
      SetFilePointerEx(duplicate, start, nullptr, FILE_BEGIN);
    }
    const bool for_writing = (access & GENERIC_WRITE) != 0;
    if (const std::optional<std::wstring> other =
            OpenUnderAnotherName(duplicate, for_writing, kNoHandle)) {
      ::CloseHandle(duplicate);
      NoteFailure(file, SameFileReason(ShownName(*other)));
      return Result::Failure(FailWithCode(DosError::kAccessDenied, DosError::kLockViolation));
    }
  }
  const std::optional<uint16_t> handle =
      Admit(HandleState{duplicate, disk, false, 0, file, (access & GENERIC_WRITE) != 0});
  if (!handle) {
    ::CloseHandle(duplicate);
    NoteFailure(file, ErrorReason(ERROR_TOO_MANY_OPEN_FILES));
    return Result::Failure(FailWithCode(DosError::kTooManyOpenFiles));
  }
  ForgetFailure();
  return Result::Success(*handle);
}

std::optional<std::wstring> WindowsDos::OpenUnderAnotherName(void* opened, bool for_writing,
                                                             uint16_t except) const {
  const std::optional<FileIdentity> identity = IdentityOf(opened);
  if (!identity) return std::nullopt;
  for (size_t index = kFirstFileHandle; index < handles_.size(); ++index) {
    const HandleState& other = handles_[index];
    if (index == except || other.handle == nullptr || !other.disk) continue;
    if ((for_writing || other.writable) && IdentityOf(other.handle) == identity) return other.file;
  }
  return std::nullopt;
}

DosError WindowsDos::RefuseWriting(uint16_t handle) {
  const HandleState* state = StateOf(handle);
  if (state == nullptr || !state->disk) return DosError::kNone;
  const std::optional<std::wstring> other = OpenUnderAnotherName(state->handle, true, handle);
  if (!other) return DosError::kNone;
  const std::wstring file = state->file;
  static_cast<void>(CloseHandle(handle));
  NoteFailure(file, SameFileReason(ShownName(*other)));
  return FailWithCode(DosError::kAccessDenied, DosError::kLockViolation);
}

std::optional<uint64_t> WindowsDos::FileLength(uint16_t handle) const {
  if (handle >= handles_.size() || handles_[handle].handle == nullptr || !handles_[handle].disk) {
    return std::nullopt;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handles_[handle].handle, &size)) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

HostAccount::ByteFound WindowsDos::ByteAt(uint16_t handle, uint64_t offset) {
  using Kind = ByteFound::Kind;
  HandleState* state = StateOf(handle);
  if (state == nullptr || !state->disk) return {};
  LARGE_INTEGER size;
  if (GetFileSizeEx(state->handle, &size) && static_cast<uint64_t>(size.QuadPart) <= offset) {
    return {Kind::kPastTheEnd};
  }
  // The run's own handle may be open for writing only. ReOpenFile opens the same file again, by
  // its handle rather than its name, shared as the run's own opens are.
  if (!state->reader_tried) {
    state->reader_tried = true;
    HANDLE reader = ReOpenFile(state->handle, GENERIC_READ, kSharedMode, 0);
    if (reader != INVALID_HANDLE_VALUE) state->reader = reader;
  }
  if (state->reader == nullptr) return {};
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  uint8_t byte = 0;
  DWORD read = 0;
  if (!ReadFile(state->reader, &byte, 1, &read, &at)) {
    return {GetLastError() == ERROR_HANDLE_EOF ? Kind::kPastTheEnd : Kind::kUnread};
  }
  if (read == 0) return {Kind::kPastTheEnd};
  return {Kind::kByte, byte};
}

DosResult<> WindowsDos::CloseHandle(uint16_t handle) {
  HandleState* state = StateOf(handle);
  if (state == nullptr) return DosResult<>::Failure(FailWithCode(DosError::kInvalidHandle));
  const HandleState closed = std::exchange(*state, HandleState{});
  if (closed.reader != nullptr) ::CloseHandle(closed.reader);
  if (!::CloseHandle(closed.handle)) {
    const DWORD error = GetLastError();
    NoteFailure(closed.file, ErrorReason(error));
    return ResultOf(Fail(error, HostOperation::kClose, DeviceOf(closed)));
  }
  return DosResult<>::Success();
}

DosResult<uint16_t> WindowsDos::ReadHandle(uint16_t handle, std::span<uint8_t> buffer) {
  const auto count = static_cast<DWORD>(std::min(buffer.size(), kLargestTransfer));
  return Transfer(handle, HostOperation::kRead, [&](HANDLE file, DWORD* done, OVERLAPPED* at) {
    return ReadFile(file, buffer.data(), count, done, at);
  });
}

// One Win32 call per DOS write: a short count is the caller's to judge, as DOS reports it.
DosResult<uint16_t> WindowsDos::WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) {
  const auto count = static_cast<DWORD>(std::min(bytes.size(), kLargestTransfer));
  return Transfer(handle, HostOperation::kWrite, [&](HANDLE file, DWORD* done, OVERLAPPED* at) {
    return WriteFile(file, bytes.data(), count, done, at);
  });
}

// A read or write: at the recorded position when there is one, which then advances, so that
// positioning and transfer cost one call together.
template <typename Win32Call>
DosResult<uint16_t> WindowsDos::Transfer(uint16_t handle, HostOperation operation,
                                         Win32Call win32_call) {
  using Result = DosResult<uint16_t>;
  HandleState* state = StateOf(handle);
  if (state == nullptr) return Result::Failure(FailWithCode(DosError::kInvalidHandle));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(state->position);
  at.OffsetHigh = static_cast<DWORD>(state->position >> 32);
  DWORD transferred = 0;
  if (!win32_call(state->handle, &transferred, state->positioned ? &at : nullptr)) {
    const DWORD error = GetLastError();
    const DosOutcome outcome = ClassifyWin32Error(error, operation);
    if (outcome.kind == DosOutcome::Kind::kEndOfData) {
      ForgetFailure();
      return Result::Success(0);
    }
    NoteFailure(state->file, ErrorReason(error));
    return ResultOf<uint16_t>(EndFailedCall(outcome, DeviceOf(*state)));
  }
  ForgetFailure();
  if (state->positioned) state->position += transferred;
  return Result::Success(static_cast<uint16_t>(transferred));
}

// Only records the position: the next transfer on the handle happens there. A device or pipe has
// no position, so nothing is recorded for it.
DosResult<uint32_t> WindowsDos::MoveFilePointer(uint16_t handle, uint32_t offset) {
  HandleState* state = StateOf(handle);
  if (state == nullptr) {
    return DosResult<uint32_t>::Failure(FailWithCode(DosError::kInvalidHandle));
  }
  if (state->disk) {
    state->positioned = true;
    state->position = offset;
  }
  return DosResult<uint32_t>::Success(offset);
}

DosResult<uint16_t> WindowsDos::GetDeviceInformation(uint16_t handle) {
  using Result = DosResult<uint16_t>;
  HandleState* state = StateOf(handle);
  if (state == nullptr) return Result::Failure(FailWithCode(DosError::kInvalidHandle));
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(state->handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return ResultOf<uint16_t>(
        Fail(GetLastError(), HostOperation::kDeviceInformation, CriticalDevice::kDisk));
  }
  if (type == FILE_TYPE_DISK) return Result::Success(kDriveC);
  // A pipe or a device other than a console (NUL, a serial port) is no console, nor is a console
  // whose input is the list: the prompt would take a key meant for nothing.
  uint16_t information = kDeviceCharacter;
  DWORD mode = 0;
  const bool holds_list = handle == 0 && list_from_standard_input_;
  if (!holds_list && GetConsoleMode(state->handle, &mode))
    information |= kDeviceConsoleInput | kDeviceConsoleOutput;
  return Result::Success(information);
}

// The host has no raw mode to switch to: its transfers never interpret the bytes.
DosResult<> WindowsDos::SetDeviceInformation(uint16_t handle, uint16_t /*information*/) {
  if (StateOf(handle) == nullptr) {
    return DosResult<>::Failure(FailWithCode(DosError::kInvalidHandle));
  }
  return DosResult<>::Success();
}

// Nobody is left to tell about a closed or broken standard output.
void WindowsDos::DirectConsoleOutput(uint8_t character) {
  DWORD written = 0;
  WriteFile(handles_[1].handle, &character, 1, &written, nullptr);
}

void WindowsDos::FlushAndReadKey() { ReadKey(handles_[0].handle); }

// Nothing is buffered in the process, so there is nothing to flush.
void WindowsDos::Terminate(uint8_t exit_code) { ExitProcess(exit_code); }

// In the OEM code page, as a DOS program reads its environment.
std::optional<std::string_view> WindowsDos::EnvironmentValue(std::string_view name) {
  if (const std::optional<std::string_view> kept = HostedDos::EnvironmentValue(name)) return kept;
  const std::wstring wide_name = WideText(name, CodePage::kOem);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(NO_ERROR);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length < value.size()) {
      if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      value.resize(length);
      break;
    }
    value.resize(length);  // the size it needs, with its terminating zero
  }
  SetEnvironment(std::string(name), NarrowText(value, CodePage::kOem));
  return HostedDos::EnvironmentValue(name);
}

// The run needs double-precision arithmetic that rounds to nearest, ties to even. On x64 Windows
// that arithmetic is SSE2's, whose rounding is its control word's to say.
DosResult<PlainMarks> WindowsDos::MarkPlainRecords(uint16_t /*list*/, uint16_t /*target*/,
                                                   uint8_t /*byte*/) {
  return DosResult<PlainMarks>::Failure(DosError::kInvalidFunction);
}

bool WindowsDos::CoprocessorPassesTest() { return (_controlfp(0, 0) & _MCW_RC) == _RC_NEAR; }

std::string WindowsDos::HostName(std::string_view dos_path) const {
  if (IsStandardInput(dos_path)) return std::string(kStandardInputName);
  const std::optional<std::wstring> file = FileOf(dos_path);
  if (!file) return std::string(dos_path);
  return ShownName(*file);
}

void WindowsDos::NameFiles(const NamedFiles& files) {
  given_files_.clear();
  list_from_standard_input_ = files.IsStandardInput(kListDosPath);
  for (const std::string_view dos_path : {kListDosPath, kTargetDosPath}) {
    const std::string* given = files.PathOf(dos_path);
    if (given != nullptr && !files.IsStandardInput(dos_path)) {
      given_files_.push_back(
          GivenFile{std::string(dos_path), LongPath(WideText(*given, CodePage::kUtf8)), *given});
    }
  }
}

std::optional<std::wstring> WindowsDos::FileOf(std::string_view dos_path) const {
  for (const GivenFile& given : given_files_) {
    if (given.dos_path == dos_path) return given.file;
  }
  return RelativePath(dos_path);
}

std::string WindowsDos::ShownName(const std::wstring& file) const {
  for (const GivenFile& given : given_files_) {
    if (given.file == file) return given.given;
  }
  return NarrowText(Spelling(file), CodePage::kUtf8);
}

std::optional<WindowsDos::DiskFile> WindowsDos::DiskFileOf(uint16_t handle) const {
  if (handle >= handles_.size() || handles_[handle].handle == nullptr || !handles_[handle].disk) {
    return std::nullopt;
  }
  return DiskFile{handles_[handle].handle, handles_[handle].file};
}

void WindowsDos::NoteFailure(const std::wstring& file, std::string reason) {
  NoteFailure(ShownName(file), std::move(reason));
}

WindowsDos::CallEnding WindowsDos::Fail(uint32_t error, HostOperation operation,
                                        CriticalDevice device) {
  return EndFailedCall(ClassifyWin32Error(error, operation), device);
}

}  // namespace veldrim
