#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/hosted/failure_account.h"
#include "hosts/hosted/hosted_dos.h"
#include "hosts/hosted/named_files.h"
#include "hosts/windows/win32_error_outcome.h"
#include "platform/dos_service_list.h"
#include "platform/dos_services.h"

namespace veldrim {

// The DOS services as a Win32 console program. The working directory is the root of drive C:, the
// current drive; DOS handles index a table of Win32 handles, where 0 to 2 are the standard ones.
// The machine state is kept by HostedDos, the account of the last failed file call for the
// diagnostics by FailureAccount. A file that the command line names is taken from its path, at any
// length. Members named like Win32 functions (CloseHandle, GetVersion) hide them, so the
// implementation calls those as ::CloseHandle.
class WindowsDos final : public HostedDos, public FailureAccount {
 public:
  WindowsDos();

  // The drive, the files and the console, as platform/dos_service_list.h lists them.
  VELDRIM_FILE_SERVICES(VELDRIM_OVERRIDE)
  VELDRIM_CONSOLE_SERVICES(VELDRIM_OVERRIDE, VELDRIM_ENDING_OVERRIDE)
  // Not served: a run here goes record by record.
  VELDRIM_PASS_SERVICES(VELDRIM_OVERRIDE)
  // The process's environment, each value kept for the rest of the run once it is asked for.
  std::optional<std::string_view> EnvironmentValue(std::string_view name) override;
  // The processor's own arithmetic is put to the test.
  bool CoprocessorPassesTest() override;

  std::string HostName(std::string_view dos_path) const override;
  std::optional<uint64_t> FileLength(uint16_t handle) const override;
  DosError RefuseWriting(uint16_t handle) override;
  // Read through a handle of the file's own, opened for reading once, at the first ask.
  ByteFound ByteAt(uint16_t handle, uint64_t offset) override;

  // From now on the run's list and target are the files that `files` names, where it names them.
  void NameFiles(const NamedFiles& files);
  // Whether the run's file of `dos_path` is the process's standard input (--list -).
  bool IsStandardInput(std::string_view dos_path) const {
    return dos_path == kListDosPath && list_from_standard_input_;
  }
  // Where the file of a qualified DOS path lies: at the path given for it, else relative to the
  // working directory.
  std::optional<std::wstring> FileOf(std::string_view dos_path) const;
  // The Win32 handle and the file of the disk file open as `handle`.
  struct DiskFile {
    void* handle = nullptr;
    std::wstring file;
  };
  // Nothing for a device, or a handle that is not open.
  std::optional<DiskFile> DiskFileOf(uint16_t handle) const;

 private:
  // A file that the command line names: its path for the Win32 calls, and as it was given.
  struct GivenFile {
    std::string dos_path;
    std::wstring file;
    std::string given;
  };
  // How a file is named to the user: as given, else as the directory spells it.
  std::string ShownName(const std::wstring& file) const;

  // What the host knows of a DOS handle.
  struct HandleState {
    void* handle = nullptr;  // the Win32 HANDLE; nullptr for a free slot
    bool disk = false;       // a disk file, which transfers address by offset
    bool positioned = false;
    uint64_t position = 0;  // the next transfer's offset, when positioned
    std::wstring file;      // relative to the working directory, for the account of failures
    bool writable = false;  // opened for writing
    // The same file opened for reading, for ByteAt, once it is asked; a failed open is not tried
    // again, and leaves nullptr.
    bool reader_tried = false;
    void* reader = nullptr;
  };

  // Ends the failed Win32 call by its GetLastError().
  CallEnding Fail(uint32_t error, HostOperation operation, CriticalDevice device);
  // `access` holds the GENERIC_READ and GENERIC_WRITE bits of CreateFileW.
  DosResult<uint16_t> OpenPath(std::string_view path, uint32_t access, HostOperation operation);
  DosResult<uint16_t> OpenStandardInput(uint32_t access);
  // The file under which another disk file handle of this process holds the same file as `opened`
  // (a handle that is not `except`), when either of them is for writing.
  std::optional<std::wstring> OpenUnderAnotherName(void* opened, bool for_writing,
                                                   uint16_t except) const;
  // The number of a free slot for `state`, or nothing when all 65536 are taken.
  std::optional<uint16_t> Admit(HandleState state);
  HandleState* StateOf(uint16_t handle);
  static CriticalDevice DeviceOf(const HandleState& state);
  template <typename Win32Call>
  DosResult<uint16_t> Transfer(uint16_t handle, HostOperation operation, Win32Call win32_call);

  using FailureAccount::NoteFailure;
  // `file` relative to the working directory, named as the directory spells it.
  void NoteFailure(const std::wstring& file, std::string reason);

  std::vector<HandleState> handles_;  // indexed by DOS handle
  std::vector<GivenFile> given_files_;
  bool list_from_standard_input_ = false;
  // Where a disk file on standard input stood at the list's first open: every open reads it from
  // there.
  std::optional<int64_t> standard_input_start_;
};

}  // namespace veldrim
