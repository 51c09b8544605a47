#include "hosts/command_line/dry_run_dos.h"

#include "hosts/command_line/wrapped_text.h"
#include "platform/dos_constants.h"

namespace veldrim {
namespace {

constexpr uint16_t kStandardInput = 0;

}  // namespace

DosResult<uint16_t> DryRunDos::OpenHandle(std::string_view path, uint8_t access) {
  if (path == created_path_) return DosResult<uint16_t>::Success(kMissingFileHandle);
  const uint8_t code = access & kAccessCodeBits;
  if (code == kAccessCodeRead) return target().OpenHandle(path, access);
  const uint8_t for_reading = static_cast<uint8_t>((access & ~kAccessCodeBits) | kAccessCodeRead);
  const DosResult<uint16_t> opened = target().OpenHandle(path, for_reading);
  if (opened.failed()) return opened;
  // What the host would not open for writing is not looked at either.
  if (const DosError refused = account_.RefuseWriting(opened.value); refused != DosError::kNone) {
    return DosResult<uint16_t>::Failure(refused);
  }
  written_[opened.value] = WrittenFile{std::string(path)};
  target_path_ = std::string(path);
  return opened;
}

// Nothing is made: the file is taken as empty, and the open again that follows finds it.
DosResult<uint16_t> DryRunDos::CreateHandle(std::string_view path, uint16_t /*attributes*/) {
  created_path_ = std::string(path);
  written_[kMissingFileHandle] = WrittenFile{created_path_, true};
  target_path_ = created_path_;
  target_missing_ = true;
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
    return information;
  }
  if (WrittenFile* file = Written(handle)) {
    file->is_device = (information.value & kDeviceCharacter) != 0;
  }
  return information;
}

DosResult<> DryRunDos::SetDeviceInformation(uint16_t handle, uint16_t information) {
  if (handle == kMissingFileHandle) return DosResult<>::Success();
  return target().SetDeviceInformation(handle, information);
}

DosResult<uint32_t> DryRunDos::MoveFilePointer(uint16_t handle, uint32_t offset) {
  WrittenFile* file = Written(handle);
  if (file == nullptr) return target().MoveFilePointer(handle, offset);
  file->position = offset;
  return DosResult<uint32_t>::Success(offset);
}

DosResult<uint16_t> DryRunDos::WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) {
  WrittenFile* file = Written(handle);
  if (file == nullptr) return target().WriteHandle(handle, bytes);
  tally_.CountRecord();
  for (const uint8_t byte : bytes) {
    const uint64_t offset = file->position++;
    if (file->is_device) {
      tally_.Count(MarkTally::Finding::kChangesAByte, offset);
      continue;
    }
    if (tally_.WrittenBefore(offset)) {
      tally_.Count(MarkTally::Finding::kFindsTheMark, offset);
      continue;
    }
    std::optional<uint8_t> present;
    if (!file->missing) {
      const DosResult<std::optional<uint8_t>> read = ByteAt(handle, offset);
      if (read.failed()) return DosResult<uint16_t>::Failure(read.error);
      present = read.value;
    }
    tally_.Count(MarkTally::FindingOf(present, byte), offset);
  }
  return DosResult<uint16_t>::Success(static_cast<uint16_t>(bytes.size()));
}

DosResult<std::optional<uint8_t>> DryRunDos::ByteAt(uint16_t handle, uint64_t offset) {
  using Result = DosResult<std::optional<uint8_t>>;
  const DosResult<uint32_t> moved = target().MoveFilePointer(handle, static_cast<uint32_t>(offset));
  if (moved.failed()) return Result::Failure(moved.error);
  uint8_t byte = 0;
  const DosResult<uint16_t> read = target().ReadHandle(handle, std::span(&byte, 1));
  if (read.failed()) return Result::Failure(read.error);
  return Result::Success(read.value == 0 ? std::nullopt : std::optional<uint8_t>(byte));
}

void DryRunDos::Terminate(uint8_t exit_code) {
  if (exit_code == 0) exit_code = static_cast<uint8_t>(output_.WriteText(Summary()));
  EndProcess(target(), exit_code);
}

std::string DryRunDos::Summary() const {
  std::string summary = "dry run: " + tally_.Text(MarkTally::Tense::kForeseen) + "; " +
                        account_.HostName(target_path_);
  const uint64_t grown_length = tally_.grown_length();
  if (target_missing_) {
    summary += grown_length > 0
                   ? " would be created, " + CountOf(grown_length, "byte", "bytes") + " long"
                   : " would be created empty";
  } else if (grown_length > 0) {
    summary += " would grow to " + CountOf(grown_length, "byte", "bytes");
  } else {
    summary += " would keep its length";
  }
  return WrapText(summary);
}

DryRunDos::WrittenFile* DryRunDos::Written(uint16_t handle) {
  const auto found = written_.find(handle);
  return found == written_.end() ? nullptr : &found->second;
}

}  // namespace veldrim
