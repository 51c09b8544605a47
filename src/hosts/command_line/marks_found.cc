#include "hosts/command_line/marks_found.h"

namespace veldrim {
namespace {

constexpr uint8_t kMarkByte = 0x04;

}  // namespace

void MarksFound::TargetOpened(uint16_t handle, bool created, bool character_device) {
  target_ = handle;
  // A target that the open created holds nothing yet, and one that a dry run would create does
  // not exist at all.
  if (character_device) {
    length_at_open_.reset();
  } else {
    length_at_open_ = created ? std::optional<uint64_t>(0) : account_.FileLength(handle);
  }
  lumps_.reset();
  if (created || !length_at_open_) return;
  const auto read = [this](uint64_t offset, std::span<uint8_t> bytes) {
    for (uint8_t& byte : bytes) {
      const HostAccount::ByteFound found = account_.ByteAt(target_, offset++);
      if (found.kind != HostAccount::ByteFound::Kind::kByte) return false;
      byte = found.byte;
    }
    return true;
  };
  if (std::optional<WadDirectory> directory = WadDirectory::Read(*length_at_open_, read)) {
    lumps_.emplace(std::move(*directory), *length_at_open_);
  }
}

void MarksFound::MarksBegin(std::span<const uint32_t> offsets) {
  begun_.clear();
  for (const uint32_t offset : offsets) begun_.push_back(MarkAt(offset));
}

// Only what was written counts; a mark whose write failed or fell short was read as a record.
void MarksFound::MarksEnded(MarksWritten done) {
  const bool write_tried =
      done.stop == MarksWritten::Stop::kWriteFailed || done.stop == MarksWritten::Stop::kShortWrite;
  const size_t records = done.count + (write_tried ? 1 : 0);
  for (size_t index = 0; index < records; ++index) tally_.CountRecord();
  for (size_t index = 0; index < done.count && index < begun_.size(); ++index) {
    tally_.Count(begun_[index].finding, begun_[index].offset);
    if (lumps_) lumps_->Count(begun_[index].offset);
  }
}

MarksFound::Mark MarksFound::MarkAt(uint32_t offset) {
  using Finding = MarkTally::Finding;
  if (!length_at_open_) return {offset, Finding::kChangesAByte, std::nullopt};
  if (tally_.WrittenBefore(offset)) return {offset, Finding::kFindsTheMark, kMarkByte};
  // Past the end as it was: what an earlier mark beyond it wrote in between is not the file's.
  if (offset >= *length_at_open_) return {offset, Finding::kPastTheEnd, std::nullopt};
  const HostAccount::ByteFound found = account_.ByteAt(target_, offset);
  switch (found.kind) {
    case HostAccount::ByteFound::Kind::kByte:
      return {offset, MarkTally::FindingOf(found.byte, kMarkByte), found.byte};
    case HostAccount::ByteFound::Kind::kPastTheEnd:  // another program cut the file short
      return {offset, Finding::kPastTheEnd, std::nullopt};
    case HostAccount::ByteFound::Kind::kUnread:
      break;
  }
  return {offset, Finding::kUnread, std::nullopt};
}

}  // namespace veldrim
