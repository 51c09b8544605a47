#include "hosts/windows/file_copy.h"

#include <array>

#include "hosts/windows/error_reason.h"

namespace veldrim {
namespace {

constexpr DWORD kBlockSize = 64 * 1024;
constexpr int kTemporaryNameAttempts = 16;
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A console control event and the copy's naming exclude each other: once the event has been
// seen the copy keeps its mark for deletion, and an event that comes while the copy takes its name
// ends the process only after it has one.
SRWLOCK naming = SRWLOCK_INIT;
bool ending = false;

// The handler lives while the copy does; what it saw is forgotten with the copy.
class ControlWatch {
 public:
  ControlWatch() { SetConsoleCtrlHandler(KeepCopyUnnamedOnControl, TRUE); }
  ~ControlWatch() {
    SetConsoleCtrlHandler(KeepCopyUnnamedOnControl, FALSE);
    AcquireSRWLockExclusive(&naming);
    ending = false;
    ReleaseSRWLockExclusive(&naming);
  }
  ControlWatch(const ControlWatch&) = delete;
  ControlWatch& operator=(const ControlWatch&) = delete;
};

struct Identity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  DWORD attributes = 0;
};

bool IdentityOf(HANDLE file, Identity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
              information.nFileIndexLow, information.dwFileAttributes};
  return true;
}

FileCopy Failed(DWORD error) { return {FileCopy::Outcome::kFailed, ErrorReason(error)}; }

bool MarkForDeletion(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(marked)};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// A new file beside `copy`, marked for deletion; INVALID_HANDLE_VALUE with the last error set when
// none can be made.
HANDLE MakeTemporary(const std::wstring& copy, std::wstring& temporary) {
  DWORD seed = GetCurrentProcessId() * 2654435761U ^ GetTickCount();
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = copy;
    temporary += L'.';
    for (int shift = 28; shift >= 0; shift -= 4) {
      temporary += L"0123456789ABCDEF"[(seed >> shift) & 0xF];
    }
    temporary += L".tmp";
    // Shared for deleting, as MoveFileExW opens it so to rename it.
    HANDLE made = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      if (MarkForDeletion(made, true)) return made;
      const DWORD error = GetLastError();
      CloseHandle(made);
      DeleteFileW(temporary.c_str());
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    seed = seed * 1664525U + 1013904223U;
  }
  return INVALID_HANDLE_VALUE;
}

// NO_ERROR when every byte of `source` is in `copy`, else the error.
DWORD CopyBytes(HANDLE source, HANDLE copy) {
  // On the stack: a shortage of memory met half-way must not end the run inside the copy.
  std::array<char, kBlockSize> block;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source, block.data(), kBlockSize, &got, nullptr)) {
      return GetLastError() == ERROR_HANDLE_EOF ? NO_ERROR : GetLastError();
    }
    if (got == 0) return NO_ERROR;
    for (DWORD written = 0; written < got;) {
      DWORD put = 0;
      if (!WriteFile(copy, block.data() + written, got - written, &put, nullptr)) {
        return GetLastError();
      }
      if (put == 0) return ERROR_DISK_FULL;
      written += put;
    }
  }
}

// Gives the whole copy its name: it is unmarked for deletion only under the name it takes, and
// only while no console control event has been seen.
FileCopy NameCopy(HANDLE made, const std::wstring& temporary, const std::wstring& copy,
                  DWORD attributes) {
  AcquireSRWLockExclusive(&naming);
  FileCopy result;
  if (ending) {
    result = Failed(ERROR_OPERATION_ABORTED);
  } else if (!MarkForDeletion(made, false)) {
    result = Failed(GetLastError());
  } else if (!MoveFileExW(temporary.c_str(), copy.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    MarkForDeletion(made, true);
    result = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                 ? FileCopy{FileCopy::Outcome::kExists, ""}
                 : Failed(error);
  } else {
    // The copy is whole under its name; attributes that cannot be set leave it so.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(made, FileBasicInfo, &basic, sizeof basic);
  }
  ReleaseSRWLockExclusive(&naming);
  return result;
}

FileCopy CopyInto(HANDLE source, const std::wstring& copy, DWORD attributes) {
  const ControlWatch watch;
  std::wstring temporary;
  HANDLE made = MakeTemporary(copy, temporary);
  if (made == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  DWORD error = CopyBytes(source, made);
  if (error == NO_ERROR && !FlushFileBuffers(made)) error = GetLastError();
  FileCopy result = error == NO_ERROR ? NameCopy(made, temporary, copy, attributes) : Failed(error);
  // A copy still marked for deletion goes with its handle.
  CloseHandle(made);
  return result;
}

}  // namespace

BOOL WINAPI KeepCopyUnnamedOnControl(DWORD /*event*/) {
  AcquireSRWLockExclusive(&naming);
  ending = true;
  ReleaseSRWLockExclusive(&naming);
  return FALSE;
}

FileCopy CopyToNewFile(HANDLE source, const std::wstring& source_file, const std::wstring& copy,
                       bool unless_empty) {
  Identity opened;
  if (!IdentityOf(source, opened)) return Failed(GetLastError());
  LARGE_INTEGER size{};
  if (unless_empty && GetFileSizeEx(source, &size) && size.QuadPart == 0) {
    return {FileCopy::Outcome::kEmpty, ""};
  }
  // The run's handle shares the file for reading and writing, so it can be opened again by name;
  // it does not share it for deleting, so no other file can have taken that name meanwhile.
  HANDLE readable =
      CreateFileW(source_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (readable == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  Identity reopened;
  FileCopy result;
  if (!IdentityOf(readable, reopened)) {
    result = Failed(GetLastError());
  } else if (reopened.volume != opened.volume || reopened.index_high != opened.index_high ||
             reopened.index_low != opened.index_low) {
    result = {FileCopy::Outcome::kFailed, "was replaced by another file after it was opened"};
  } else {
    result = CopyInto(readable, copy, opened.attributes & kKeptAttributes);
  }
  CloseHandle(readable);
  return result;
}

}  // namespace veldrim
