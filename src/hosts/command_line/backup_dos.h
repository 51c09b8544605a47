#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hosts/hosted/host_account.h"
#include "hosts/hosted/host_files.h"
#include "hosts/hosted/text_output.h"
#include "platform/dos_services_wrapper.h"

namespace veldrim {

// The exit codes of a run with --backup that ends before it has changed anything: the copy exists
// already, or it cannot be made. Neither is the number of an error that a run reports.
inline constexpr int kBackupExistsExitCode = 80;
inline constexpr int kBackupFailedExitCode = 81;

// The name of the copy of `target`: beside it, named as it is with ".orig" added.
std::string BackupName(std::string_view target);

// Before a run with --backup, which never replaces a copy: when the target's copy is there
// already, one line on standard error and the exit code; 0 when the run may go on. A dry run is
// refused as the run would be.
int RefuseExistingBackup(const HostAccount& account, const HostFiles& files, TextOutput& error);

// The run with its target copied first. The copy is made once the run has opened the target for
// writing, before anything is written: so it is of the bytes that the run starts from, held by
// the run's lock; a target that another program holds, or that cannot be opened, stops the run
// before a copy is made, as it does without one. A copy that exists already or cannot be made
// ends the run there, with a line on standard error and its exit code, the target unchanged. A
// target that the run creates has nothing to keep, which a notice says unless `quiet`.
class BackupDos final : public DosServicesWrapper<BackupDos> {
 public:
  BackupDos(DosServices& host, const HostAccount& account, HostFiles& files, TextOutput& error,
            bool quiet = false)
      : DosServicesWrapper(host), account_(account), files_(files), error_(error), quiet_(quiet) {}

  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override;
  DosResult<uint16_t> CreateHandle(std::string_view path, uint16_t attributes) override;

 private:
  const HostAccount& account_;
  HostFiles& files_;
  TextOutput& error_;
  const bool quiet_;
  bool created_ = false;  // the target was missing, and the run has created it
  bool settled_ = false;  // the target is copied, or found to have nothing to keep
};

}  // namespace veldrim
