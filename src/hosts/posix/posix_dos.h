#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hosts/hosted/failure_account.h"
#include "hosts/hosted/hosted_dos.h"
#include "hosts/hosted/named_files.h"
#include "hosts/hosted/pass_progress.h"
#include "hosts/posix/errno_outcome.h"
#include "hosts/posix/name_lookup.h"
#include "hosts/posix/read_ahead.h"
#include "hosts/posix/target_mapping.h"
#include "hosts/posix/unique_descriptor.h"
#include "hosts/posix/whole_list_pass.h"
#include "platform/dos_service_list.h"
#include "platform/dos_services.h"

namespace veldrim {

// The DOS services on a POSIX host. The working directory is the root of drive C:, the current
// drive; DOS handles are the host's file descriptors. The machine state is kept by HostedDos, the
// account of the last failed file call for the diagnostics by FailureAccount. A file that the
// command line names is taken from its path.
class PosixDos final : public HostedDos, public FailureAccount {
 public:
  // The drive, the files and the console, as platform/dos_service_list.h lists them.
  VELDRIM_FILE_SERVICES(VELDRIM_OVERRIDE)
  VELDRIM_CONSOLE_SERVICES(VELDRIM_OVERRIDE, VELDRIM_ENDING_OVERRIDE)
  // A regular list into a mapped target, in one pass over the whole list on as many threads as
  // help; not served otherwise, or where VELDRIM_WHOLE_LIST_PASS is "off".
  VELDRIM_PASS_SERVICES(VELDRIM_OVERRIDE)
  // The process's environment as it is when asked.
  std::optional<std::string_view> EnvironmentValue(std::string_view name) override;
  // The processor's own arithmetic is put to the test.
  bool CoprocessorPassesTest() override;
  // Into a mapped target, each stretch of marks that the mapping takes as they come is stored in
  // one go, and every other mark goes by this host's 42h and 40h; elsewhere, all of them do.
  MarksWritten WriteMarks(uint16_t handle, std::span<const uint32_t> offsets,
                          uint8_t byte) override;

  std::string HostName(std::string_view dos_path) const override;
  DosError RefuseWriting(uint16_t handle) override;
  std::optional<uint64_t> FileLength(uint16_t handle) const override;
  // Read through a descriptor of the file's own, opened for reading once, at the first ask.
  ByteFound ByteAt(uint16_t handle, uint64_t offset) override;

  // The threads of a pass over the whole list: as many as `asked` (-j), else as many as help.
  void SetPassThreads(std::optional<unsigned> asked) { pass_threads_ = asked; }
  // Told how far each pass over the whole list has come; none: nobody.
  void SetPassProgress(PassProgress* progress) { pass_progress_ = progress; }

  // From now on the run's list and target are the files that `files` names, where it names them.
  void NameFiles(const NamedFiles& files) { named_files_ = files; }
  // Whether the run's file of `dos_path` is the process's standard input (--list -).
  bool IsStandardInput(std::string_view dos_path) const {
    return named_files_.IsStandardInput(dos_path);
  }
  // Where the file of a qualified DOS path lies: at the path given for it, else as looked up.
  HostPath Resolve(std::string_view dos_path) const;
  // How the host names the file open as `handle`: as it was opened, else "handle N".
  std::string FileOf(uint16_t handle) const;

 private:
  // Ends the failed host call by its errno.
  CallEnding Fail(int error_number, HostOperation operation, CriticalDevice device);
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
  DosResult<uint16_t> OpenStandardInput(int flags, HostOperation operation);
  DosResult<uint16_t> OpenFailure(const OpenedEntry& opened, const HostPath& path,
                                  HostOperation operation);
  DosResult<uint16_t> RefuseReplaced(const std::string& file);
  // `shared_description`: the descriptor shares its open file description with another process
  // (standard input), whose locks a lock of the run's would change, so none is taken.
  DosResult<uint16_t> Admit(int descriptor, const std::string& file, int flags,
                            HostOperation operation, bool shared_description = false);
  // The name of another open handle of this process on the file of `status`, when the two opens
  // cannot stand together: one of them writes it. `descriptor` itself does not count.
  std::optional<std::string> OpenUnderAnotherName(int descriptor, const struct stat& status,
                                                  bool for_writing) const;
  using FailureAccount::NoteFailure;
  // The failure in the words of its errno.
  void NoteFailure(const std::string& file, int error_number);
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
    // The same file opened for reading, for ByteAt, once it is asked; a failed open is not tried
    // again.
    bool reader_tried = false;
    UniqueDescriptor reader;
  };
  HandleState& StateOf(int descriptor);
  // A descriptor for reading of the file open as `handle`, described by `status`; none where the
  // file may not be read.
  UniqueDescriptor OpenReader(uint16_t handle, const struct stat& status) const;
  // The recorded position of a descriptor, if any.
  std::optional<uint64_t> PositionOf(int descriptor) const;

  std::vector<HandleState> handles_;  // indexed by descriptor
  // Set by a create until the next open.
  std::optional<CreatedFile> created_;
  NamedFiles named_files_;
  // Where a regular file on standard input stood at the list's first open: every open reads it
  // from there.
  std::optional<off_t> standard_input_start_;
  std::optional<unsigned> pass_threads_;
  PassProgress* pass_progress_ = nullptr;
};

}  // namespace veldrim
