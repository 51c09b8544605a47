#include "hosts/command_line/dry_run_dos.h"

#include "hosts/command_line/other_target.h"
#include "hosts/command_line/wrapped_text.h"
#include "hosts/hosted/named_files.h"
#include "platform/dos_constants.h"

namespace veldrim {
namespace {

constexpr uint16_t kStandardInput = 0;

}  // namespace

DosResult<uint16_t> DryRunDos::OpenHandle(std::string_view path, uint8_t access) {
  if (path != kTargetDosPath) return target().OpenHandle(path, access);
  // The open again after the create finds the file that the create would have made.
  if (target_missing_) {
    target_ = kMissingFileHandle;
    return DosResult<uint16_t>::Success(kMissingFileHandle);
  }
  const uint8_t for_reading = static_cast<uint8_t>((access & ~kAccessCodeBits) | kAccessCodeRead);
  const DosResult<uint16_t> opened = target().OpenHandle(path, for_reading);
  if (opened.failed()) return opened;
  // What the host would not open for writing is not looked at either.
  if (const DosError refused = account_.RefuseWriting(opened.value); refused != DosError::kNone) {
    return DosResult<uint16_t>::Failure(refused);
  }
  target_ = opened.value;
  return opened;
}

// Nothing is made: the file is taken as empty, and the open again that follows finds it.
DosResult<uint16_t> DryRunDos::CreateHandle(std::string_view /*path*/, uint16_t /*attributes*/) {
  target_missing_ = true;
  target_ = kMissingFileHandle;
  return DosResult<uint16_t>::Success(kMissingFileHandle);
}

DosResult<> DryRunDos::CloseHandle(uint16_t handle) {
  if (handle == kMissingFileHandle) return DosResult<>::Success();
  return target().CloseHandle(handle);
}

// A failed run waits for a key only where both standard input and output are the console; a dry
// run leaves nothing on the screen worth the wait, so its standard input is never the console.
DosResult<uint16_t> DryRunDos::GetDeviceInformation(uint16_t handle) {
  if (handle == kMissingFileHandle) return DosResult<uint16_t>::Success(kDriveC);
  DosResult<uint16_t> information = target().GetDeviceInformation(handle);
  if (handle == kStandardInput) {
    information.value &= static_cast<uint16_t>(~(kDeviceConsoleInput | kDeviceConsoleOutput));
  }
  return information;
}

DosResult<> DryRunDos::SetDeviceInformation(uint16_t handle, uint16_t information) {
  if (handle == kMissingFileHandle) return DosResult<>::Success();
  return target().SetDeviceInformation(handle, information);
}

DosResult<uint32_t> DryRunDos::MoveFilePointer(uint16_t handle, uint32_t offset) {
  if (!IsTarget(handle)) return target().MoveFilePointer(handle, offset);
  return DosResult<uint32_t>::Success(offset);
}

DosResult<uint16_t> DryRunDos::WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) {
  if (!IsTarget(handle)) return target().WriteHandle(handle, bytes);
  return DosResult<uint16_t>::Success(static_cast<uint16_t>(bytes.size()));
}

void DryRunDos::Terminate(uint8_t exit_code) {
  if (exit_code == 0) {
    exit_code = static_cast<uint8_t>(output_.WriteText(lumps_table_ ? LumpsTable() : Summary()));
  }
  EndProcess(target(), exit_code);
}

std::string DryRunDos::Summary() const {
  const MarkTally& tally = marks_.tally();
  std::string summary = "dry run: " + tally.Text(MarkTally::Tense::kForeseen) + "; " +
                        account_.HostName(kTargetDosPath);
  const uint64_t grown_length = tally.grown_length();
  if (target_missing_) {
    summary += grown_length > 0
                   ? " would be created, " + CountOf(grown_length, "byte", "bytes") + " long"
                   : " would be created empty";
    if (files_ != nullptr) {
      if (const std::string other = OtherTargetText(*files_); !other.empty()) {
        summary += "; " + other;
      }
    }
  } else if (grown_length > 0) {
    summary += " would grow to " + CountOf(grown_length, "byte", "bytes");
  } else {
    summary += " would keep its length";
  }
  summary = WrapText(summary);
  if (const LumpMarks* lumps = marks_.lumps()) {
    summary += lumps->Text(account_.HostName(kTargetDosPath), "", kMostLumpsInSummary);
  }
  return summary;
}

std::string DryRunDos::LumpsTable() const {
  const LumpMarks* lumps = marks_.lumps();
  return lumps != nullptr ? lumps->Table() : std::string(LumpMarks::TableHeader());
}

}  // namespace veldrim
