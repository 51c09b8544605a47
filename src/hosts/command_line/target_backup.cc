#include "hosts/command_line/target_backup.h"

#include "hosts/hosted/named_files.h"

namespace veldrim {
namespace {

std::string ExistsText(const std::string& copy) {
  return "veldrim: " + copy +
         " exists already, and a backup never replaces it: move it away, or run without "
         "--backup\n";
}

}  // namespace

std::string BackupName(std::string_view target) { return std::string(target) + ".orig"; }

int RefuseExistingBackup(const HostAccount& account, const HostFiles& files, TextOutput& error) {
  const std::string copy = BackupName(account.HostName(kTargetDosPath));
  if (!files.EntryExists(copy)) return 0;
  error.Write(ExistsText(copy));
  return kBackupExistsExitCode;
}

void TargetBackup::TargetOpened(uint16_t handle, bool created, bool /*character_device*/) {
  const std::string name = account_.HostName(kTargetDosPath);
  const std::string copy = BackupName(name);
  // After a create only an empty file has nothing to keep: one that another program put there
  // after the run found none is copied all the same.
  const FileCopy made = files_.CopyToNewFile(handle, copy, created);
  switch (made.outcome) {
    case FileCopy::Outcome::kMade:
      break;
    case FileCopy::Outcome::kEmpty:
      if (!quiet_) {
        error_.Write("veldrim: " + name + " was missing, so there is nothing to back up\n");
      }
      break;
    case FileCopy::Outcome::kExists:
      error_.Write(ExistsText(copy));
      EndProcess(host_, static_cast<uint8_t>(kBackupExistsExitCode));
    case FileCopy::Outcome::kFailed:
      error_.Write("veldrim: cannot back up " + name + " to " + copy + ": " + made.reason + "; " +
                   name + " is unchanged\n");
      EndProcess(host_, static_cast<uint8_t>(kBackupFailedExitCode));
  }
}

}  // namespace veldrim
