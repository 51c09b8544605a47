#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hosts/posix/errno_outcome.h"
#include "hosts/posix/name_lookup.h"
#include "hosts/posix/read_ahead.h"
#include "hosts/posix/target_mapping.h"
#include "hosts/tool/host_account.h"
#include "runtime/dos_services.h"

namespace veldrim {

// The DOS services on a POSIX host. The working directory is the root of drive C:, the current
// drive; DOS handles are the host's file descriptors. It keeps its own account of the last failed
// file call for the diagnostics.
class PosixDos final : public DosServices, public HostAccount {
 public:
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
  uint16_t RefuseWriting(uint16_t handle) override;

 private:
  // How a failed host call ends on the DOS side.
  struct Answer {
    bool ignored = false;  // a critical error answered "ignore", or a write that took nothing
    uint16_t error = 0;    // otherwise the DOS error code
  };

  // Records the extended error of a failure and, for a critical error, calls the handler.
  Answer Fail(int error_number, HostOperation operation, CriticalDevice device);
  Answer FailWithCode(uint16_t error, uint16_t extended);
  Answer Settle(const DosOutcome& outcome, CriticalDevice device);
  static DosResult<> Outcome(const Answer& answer);
  // An ignored critical error leaves no handle to give back, so an open still fails.
  static uint16_t OpenError(const Answer& answer);
  // The file that a create gave a handle for, which the open that follows it must find again.
  struct CreatedFile {
    std::string dos_path;
    dev_t device = 0;
    ino_t inode = 0;
    bool made = false;  // the create made it, rather than finding an entry there
  };
  // Opens `path` with `flags` and applies the checks that open and create share; `created` is the
  // file that the open must find, if any.
  DosResult<uint16_t> OpenPath(std::string_view path, int flags, HostOperation operation,
                               const CreatedFile* created = nullptr);
  struct OpenedEntry {
    int descriptor = -1;
    int error_number = 0;  // errno when there is no descriptor
    // The host's own account of a refusal that errno would misname (a socket is no missing device).
    const char* refusal = nullptr;
    bool existing = false;  // a create found an entry there and opened the file it names
  };
  static OpenedEntry OpenEntry(const std::string& file, int flags);
  DosResult<uint16_t> OpenFailure(const OpenedEntry& opened, const HostPath& path,
                                  HostOperation operation);
  DosResult<uint16_t> RefuseReplaced(const std::string& file);
  DosResult<uint16_t> Admit(int descriptor, const std::string& file, int flags,
                            HostOperation operation);
  // The name of another open handle of this process on the file of `status`, when the two opens
  // cannot stand together: one of them writes it. `descriptor` itself does not count.
  std::optional<std::string> OpenUnderAnotherName(int descriptor, const struct stat& status,
                                                  bool for_writing) const;
  // The account of failures: the file call that failed last, and why.
  void NoteFailure(const std::string& file, std::string reason);
  void NoteFailure(const std::string& file, int error_number);
  void ForgetFailure() { last_failure_.reset(); }
  std::string FileOf(uint16_t handle) const;
  template <typename HostCall>
  DosResult<uint16_t> Transfer(uint16_t handle, HostOperation operation, HostCall host_call);
  DosResult<uint16_t> TransferFailure(uint16_t handle, int error_number, HostOperation operation);
  void BeforeHostRead();

  // What the host knows of a descriptor, so that positioning and writing a mark cost one system
  // call together, or none: the kind is learnt at the open, the position is recorded by
  // MoveFilePointer.
  struct HandleState {
    bool known = false;     // the fields below hold
    bool seekable = false;  // a regular file or block device, which pread and pwrite can address
    bool positioned = false;
    uint64_t position = 0;  // the next transfer's offset, when positioned
    std::string file;       // as the host names it, for the account of failures
    // A regular file opened for reading only, while it is read from where the last read ended.
    std::unique_ptr<ReadAhead> read_ahead;
    // A regular file opened for writing that the mapping can serve.
    std::unique_ptr<TargetMapping> mapping;
  };
  HandleState& StateOf(int descriptor);
  // The recorded position of a descriptor, if any.
  std::optional<uint64_t> PositionOf(int descriptor) const;

  uint16_t extended_error_ = 0;
  bool break_checking_ = false;
  CriticalErrorVector critical_error_vector_;
  ProcessorExceptionVectors processor_exception_vectors_;
  std::vector<HandleState> handles_;  // indexed by descriptor
  // Set by a create until the next open.
  std::optional<CreatedFile> created_;
  std::optional<HostFailure> last_failure_;
};

}  // namespace veldrim
