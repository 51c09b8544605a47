/*
 * Passes DOS calls through to the wrapped services and copies a file to its name plus ".orig" at
 * the run's first successful open for writing. The caller gets that handle only once the copy is
 * made or found needless; an existing or failed copy ends the process instead. A successful create
 * copies nothing, but leaves a mark that this open hands to the copy.
 */
#include "hosts/command_line/backup_dos.h"

#include "platform/dos_constants.h"

namespace veldrim {
namespace {

// The mask drops the sharing bits, and read-write counts as writing.
bool ForWriting(uint8_t access) { return (access & kAccessCodeBits) != kAccessCodeRead; }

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

DosResult<uint16_t> BackupDos::OpenHandle(std::string_view path, uint8_t access) {
  const DosResult<uint16_t> opened = target().OpenHandle(path, access);
  // A failed open leaves settled_ false, so the open that follows a create can still back up.
  if (opened.failed() || settled_ || !ForWriting(access)) return opened;
  settled_ = true;
  const std::string name = account_.HostName(path);
  const std::string copy = BackupName(name);
  // After a create only an empty file has nothing to keep: one that another program put there
  // after the run found none is copied all the same.
  const FileCopy made = files_.CopyToNewFile(opened.value, copy, created_);
  switch (made.outcome) {
    case FileCopy::Outcome::kMade:
      break;
    case FileCopy::Outcome::kEmpty:
      if (!quiet_)
        error_.Write("veldrim: " + name + " was missing, so there is nothing to back up\n");
      break;
    case FileCopy::Outcome::kExists:
      error_.Write(ExistsText(copy));
      // No break follows: the case relies on EndProcess not returning.
      EndProcess(target(), static_cast<uint8_t>(kBackupExistsExitCode));
    case FileCopy::Outcome::kFailed:
      error_.Write("veldrim: cannot back up " + name + " to " + copy + ": " + made.reason + "; " +
                   name + " is unchanged\n");
      EndProcess(target(), static_cast<uint8_t>(kBackupFailedExitCode));
  }
  return opened;
}

DosResult<uint16_t> BackupDos::CreateHandle(std::string_view path, uint16_t attributes) {
  const DosResult<uint16_t> created = target().CreateHandle(path, attributes);
  if (!created.failed()) created_ = true;
  return created;
}

}  // namespace veldrim
