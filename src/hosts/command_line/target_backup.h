#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/hosted/host_account.h"
#include "hosts/hosted/host_files.h"
#include "hosts/hosted/text_output.h"
#include "platform/dos_services.h"
#include "runtime/run_observer.h"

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

// The target copied once the run has opened it, before anything is written: so the copy is of the
// bytes that the run starts from, held by the run's lock; a target that another program holds, or
// that cannot be opened, stops the run before a copy is made, as it does without one. A copy that
// exists already or cannot be made ends the process on `host` there, with a line on standard error
// and its exit code, the target unchanged. A target that the run creates has nothing to keep,
// which a notice says unless `quiet`.
class TargetBackup final : public RunObserver {
 public:
  TargetBackup(DosServices& host, const HostAccount& account, HostFiles& files, TextOutput& error,
               bool quiet = false)
      : host_(host), account_(account), files_(files), error_(error), quiet_(quiet) {}

  void TargetOpened(uint16_t handle, bool created, bool character_device) override;

 private:
  DosServices& host_;
  const HostAccount& account_;
  HostFiles& files_;
  TextOutput& error_;
  const bool quiet_;
};

}  // namespace veldrim
