#include "hosts/command_line/run_watch.h"

#include <utility>

#include "hosts/command_line/wrapped_text.h"
#include "platform/dos_constants.h"

namespace veldrim {

DosResult<uint16_t> RunWatch::OpenHandle(std::string_view path, uint8_t access) {
  if ((access & kAccessCodeBits) == kAccessCodeRead) return target().OpenHandle(path, access);
  // A file the run has just created is empty: its marks all lie past the end, and nothing needs
  // to be read. Its open is left as the run asks, which checks that it is still that file.
  const bool after_create = path == created_path_;
  const DosResult<uint16_t> opened = telling_.summary && !after_create
                                         ? OpenToCompare(path, access)
                                         : target().OpenHandle(path, access);
  if (opened.failed()) return opened;
  target_path_ = std::string(path);
  target_handle_ = opened.value;
  target_opened_ = target_open_ = true;
  // A dry run tells nothing of the target here.
  if (!telling_.notices && !telling_.summary) return opened;
  length_at_open_ = account_.FileLength(opened.value);
  // A create that found an entry there already opened an existing file.
  created_ = after_create && length_at_open_ == 0;
  return opened;
}

// Only a disk file is kept open for reading: a device or FIFO opened so could behave otherwise
// than the run's own open.
DosResult<uint16_t> RunWatch::OpenToCompare(std::string_view path, uint8_t access) {
  if ((access & kAccessCodeBits) == kAccessCodeReadWrite) {
    readable_ = true;
    return target().OpenHandle(path, access);
  }
  const auto both = static_cast<uint8_t>((access & ~kAccessCodeBits) | kAccessCodeReadWrite);
  const DosResult<uint16_t> opened = target().OpenHandle(path, both);
  if (opened.failed()) {
    // Only a file that may be written but not read opens as the run asks, when this does not.
    if (opened.error != DosError::kAccessDenied) return opened;
  } else if ((target().GetDeviceInformation(opened.value).value & kDeviceCharacter) == 0) {
    readable_ = true;
    return opened;
  } else {
    static_cast<void>(target().CloseHandle(opened.value));
  }
  return target().OpenHandle(path, access);
}

DosResult<uint16_t> RunWatch::CreateHandle(std::string_view path, uint16_t attributes) {
  const DosResult<uint16_t> created = target().CreateHandle(path, attributes);
  if (!created.failed()) created_path_ = std::string(path);
  return created;
}

DosResult<> RunWatch::CloseHandle(uint16_t handle) {
  if (IsTarget(handle)) {
    if (telling_.notices || telling_.summary) length_at_close_ = account_.FileLength(handle);
    target_open_ = false;
  }
  return target().CloseHandle(handle);
}

// The per-mark part of the watch: as little as keeps the mark's record and position. The run moves
// only in its target, to the position of its next mark; a device has no position to move to.
DosResult<uint32_t> RunWatch::MoveFilePointer(uint16_t handle, uint32_t offset) {
  offset_ = offset;
  moved_ = positioned_ = true;
  return target().MoveFilePointer(handle, offset);
}

DosResult<uint16_t> RunWatch::WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) {
  if (!IsTarget(handle)) return target().WriteHandle(handle, bytes);
  ++marks_;
  moved_ = false;
  if (telling_.summary) return WriteAndCount(handle, bytes);
  return target().WriteHandle(handle, bytes);
}

// A run of marks goes below whole unless each is counted, and is kept as its moves and writes one
// by one would keep it.
MarksWritten RunWatch::WriteMarks(uint16_t handle, std::span<const uint32_t> offsets,
                                  uint8_t byte) {
  if (telling_.summary || !IsTarget(handle) || offsets.empty()) {
    return DosServicesWrapper::WriteMarks(handle, offsets, byte);
  }
  const MarksWritten done = target().WriteMarks(handle, offsets, byte);
  const bool stopped = done.stop != MarksWritten::Stop::kNone;
  offset_ = stopped ? offsets[done.count] : offsets.back();
  positioned_ = true;
  moved_ = done.stop == MarksWritten::Stop::kMoveFailed;
  marks_ += done.count + (stopped && !moved_ ? 1 : 0);
  return done;
}

DosResult<uint16_t> RunWatch::WriteAndCount(uint16_t handle, std::span<const uint8_t> bytes) {
  tally_.CountRecord();
  findings_.clear();
  for (size_t index = 0; index < bytes.size(); ++index) {
    const DosResult<MarkTally::Finding> finding = Find(offset_ + index, bytes[index]);
    if (finding.failed()) return DosResult<uint16_t>::Failure(finding.error);
    findings_.push_back(finding.value);
  }
  // A read moved the host's position on.
  if (std::exchange(moved_by_read_, false)) {
    const DosResult<uint32_t> moved =
        target().MoveFilePointer(handle, static_cast<uint32_t>(offset_));
    if (moved.failed()) return DosResult<uint16_t>::Failure(moved.error);
  }
  const DosResult<uint16_t> written = target().WriteHandle(handle, bytes);
  if (written.failed()) return written;
  // Only what was written counts; a short write ends the run.
  for (size_t index = 0; index < written.value && index < findings_.size(); ++index) {
    tally_.Count(findings_[index], offset_ + index);
  }
  return written;
}

DosResult<MarkTally::Finding> RunWatch::Find(uint64_t offset, uint8_t byte) {
  using Result = DosResult<MarkTally::Finding>;
  if (!length_at_open_) return Result::Success(MarkTally::Finding::kChangesAByte);
  if (tally_.WrittenBefore(offset)) return Result::Success(MarkTally::Finding::kFindsTheMark);
  if (offset >= *length_at_open_) return Result::Success(MarkTally::Finding::kPastTheEnd);
  if (!readable_) return Result::Success(MarkTally::Finding::kUnread);
  const DosResult<uint32_t> moved =
      target().MoveFilePointer(target_handle_, static_cast<uint32_t>(offset));
  if (moved.failed()) return Result::Failure(moved.error);
  moved_by_read_ = true;
  uint8_t present = 0;
  const DosResult<uint16_t> read = target().ReadHandle(target_handle_, std::span(&present, 1));
  if (read.failed()) return Result::Failure(read.error);
  // Another program may have cut the file short meanwhile.
  return Result::Success(
      MarkTally::FindingOf(read.value == 0 ? std::nullopt : std::optional<uint8_t>(present), byte));
}

void RunWatch::Terminate(uint8_t exit_code) {
  // Memory that runs short while this is told ends the run through here again.
  if (!told_) {
    told_ = true;
    const std::string text = Told();
    const std::string_view told = text;
    // A line to a write, as the diagnostics write theirs.
    for (size_t start = 0; start < told.size();) {
      const size_t end = told.find('\n', start) + 1;
      static_cast<void>(error_.Write(told.substr(start, end - start)));
      start = end;
    }
  }
  EndProcess(target(), exit_code);
}

// A move not yet followed by its write belongs to the next mark.
std::optional<RunWatch::Mark> RunWatch::LastMark() const {
  const uint64_t record = marks_ + (moved_ ? 1 : 0);
  if (record == 0) return std::nullopt;
  return Mark{record, positioned_ ? std::optional<uint64_t>(offset_ + 1) : std::nullopt};
}

std::string RunWatch::Told() const {
  if (!target_opened_) return "";
  const std::string length = LengthText();
  if (telling_.summary) {
    return WrapText("veldrim: " + tally_.Text(MarkTally::Tense::kDone) +
                    (length.empty() ? "" : "; " + length));
  }
  const bool grew = length_at_open_ && length_at_close_ && *length_at_close_ > *length_at_open_;
  if (!telling_.notices || length.empty() || !(created_ || grew)) return "";
  return WrapText("veldrim: " + length);
}

std::string RunWatch::LengthText() const {
  if (!length_at_open_ || !length_at_close_) return "";
  const std::string name = account_.HostName(target_path_);
  const uint64_t before = *length_at_open_;
  const uint64_t after = *length_at_close_;
  if (created_) {
    return after == 0 ? name + " was created empty"
                      : name + " was created, " + CountOf(after, "byte", "bytes") + " long";
  }
  if (after > before) {
    return name + " grew from " + GroupedDigits(before) + " to " + CountOf(after, "byte", "bytes");
  }
  // Shorter only where another program cut it.
  if (after < before) return name + " is " + CountOf(after, "byte", "bytes") + " long";
  return name + " kept its length";
}

}  // namespace veldrim
