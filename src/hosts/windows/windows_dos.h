#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hosts/tool/host_account.h"
#include "hosts/tool/host_files.h"
#include "hosts/tool/named_files.h"
#include "hosts/windows/win32_error_outcome.h"
#include "platform/dos_services.h"

namespace veldrim {

// The DOS services as a Win32 console program. The working directory is the root of drive C:, the
// current drive; DOS handles index a table of Win32 handles, where 0 to 2 are the standard ones.
// It keeps its own account of the last failed file call for the diagnostics. A file that the
// command line names is taken from its path, at any length. Members named like Win32 functions
// (CloseHandle, GetVersion) hide them, so the implementation calls those as ::CloseHandle.
class WindowsDos final : public DosServices, public HostAccount, public HostFiles {
 public:
  WindowsDos();

  DosVersion GetVersion() override;
  uint8_t CurrentDrive() override;
  DosResult<> CurrentDirectory(uint8_t drive, DirectoryName& directory) override;
  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override;
  DosResult<uint16_t> CreateHandle(std::string_view path, uint16_t attributes) override;
  DosResult<> CloseHandle(uint16_t handle) override;
  DosResult<uint16_t> ReadHandle(uint16_t handle, std::span<uint8_t> buffer) override;
  DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) override;
  DosResult<uint32_t> MoveFilePointer(uint16_t handle, uint32_t offset) override;
  DosResult<uint16_t> GetDeviceInformation(uint16_t handle) override;
  DosResult<> SetDeviceInformation(uint16_t handle, uint16_t information) override;
  uint16_t GetExtendedError() override;
  void DirectConsoleOutput(uint8_t character) override;
  void FlushAndReadKey() override;
  [[noreturn]] void Terminate(uint8_t exit_code) override;
  bool GetBreakChecking() override;
  void SetBreakChecking(bool on) override;
  void DiskReset() override;
  CriticalErrorVector GetCriticalErrorVector() override;
  void SetCriticalErrorVector(CriticalErrorVector vector) override;
  ProcessorExceptionVector GetProcessorExceptionVector(ProcessorException exception) override;
  void SetProcessorExceptionVector(ProcessorException exception,
                                   ProcessorExceptionVector vector) override;
  std::optional<std::string_view> EnvironmentValue(std::string_view name) override;
  bool CoprocessorPresent() override;
  bool CoprocessorPassesTest() override;

  std::optional<HostFailure> LastFailure() const override;
  std::string HostName(std::string_view dos_path) const override;

  void NameFiles(const NamedFiles& files) override;
  bool EntryExists(const std::string& file) const override;
  FileCopy CopyToNewFile(uint16_t handle, const std::string& copy, bool unless_empty) override;

 private:
  // A file that the command line names: its path for the Win32 calls, and as it was given.
  struct GivenFile {
    std::string dos_path;
    std::wstring file;
    std::string given;
  };
  // Where the file of a qualified DOS path lies: at the path given for it, else relative to the
  // working directory.
  std::optional<std::wstring> FileOf(std::string_view dos_path) const;
  // How a file is named to the user: as given, else as the directory spells it.
  std::string ShownName(const std::wstring& file) const;

  // How a failed Win32 call ends on the DOS side.
  struct Answer {
    bool ignored = false;  // a critical error answered "ignore", a full disk, the end of the data
    uint16_t error = 0;    // otherwise the DOS error code
  };
  // What the host knows of a DOS handle.
  struct HandleState {
    void* handle = nullptr;  // the Win32 HANDLE; nullptr for a free slot
    bool disk = false;       // a disk file, which transfers address by offset
    bool positioned = false;
    uint64_t position = 0;  // the next transfer's offset, when positioned
    std::wstring file;      // relative to the working directory, for the account of failures
  };

  Answer Fail(uint32_t error, Win32Operation operation, CriticalDevice device);
  // Records the extended error of a failure and, for a critical error, calls the handler.
  Answer Settle(const Win32Outcome& outcome, CriticalDevice device);
  Answer FailWithCode(uint16_t error, uint16_t extended);
  static DosResult<> Outcome(const Answer& answer);
  // `access` holds the GENERIC_READ and GENERIC_WRITE bits of CreateFileW.
  DosResult<uint16_t> OpenPath(std::string_view path, uint32_t access, Win32Operation operation);
  // The number of a free slot for `state`, or nothing when all 65536 are taken.
  std::optional<uint16_t> Admit(HandleState state);
  HandleState* StateOf(uint16_t handle);
  static CriticalDevice DeviceOf(const HandleState& state);
  template <typename Win32Call>
  DosResult<uint16_t> Transfer(uint16_t handle, Win32Operation operation, Win32Call win32_call);

  // The account of failures: the file call that failed last, and why.
  void NoteFailure(std::string file, std::string reason);
  // `file` relative to the working directory, named as the directory spells it.
  void NoteFailure(const std::wstring& file, std::string reason);
  void ForgetFailure() { last_failure_.reset(); }

  uint16_t extended_error_ = 0;
  bool break_checking_ = false;
  CriticalErrorVector critical_error_vector_;
  ProcessorExceptionVectors processor_exception_vectors_;
  std::vector<HandleState> handles_;  // indexed by DOS handle
  std::optional<HostFailure> last_failure_;
  // The values handed out, each kept for the rest of the run.
  std::unordered_map<std::string, std::string> environment_;
  std::vector<GivenFile> given_files_;
};

}  // namespace veldrim
