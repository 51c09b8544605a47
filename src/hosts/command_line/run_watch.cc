#include "hosts/command_line/run_watch.h"

#include <string_view>

#include "hosts/command_line/other_target.h"
#include "hosts/command_line/wrapped_text.h"
#include "hosts/hosted/named_files.h"

namespace veldrim {

void RunWatch::TargetOpened(uint16_t handle, bool created, bool /*character_device*/) {
  target_ = handle;
  target_opened_ = target_open_ = true;
  length_at_open_ = account_.FileLength(handle);
  // A create that found an entry there already opened an existing file.
  created_ = created && length_at_open_ == 0;
}

void RunWatch::FileClosing(uint16_t handle) {
  if (!target_open_ || handle != target_) return;
  length_at_close_ = account_.FileLength(handle);
  target_open_ = false;
}

void RunWatch::RunEnds(uint8_t /*exit_code*/) {
  // Memory that runs short while this is told ends the run through here again.
  if (told_) return;
  told_ = true;
  const std::string text = EndText();
  const std::string_view told = text;
  // A line to a write, as the diagnostics write theirs.
  for (size_t start = 0; start < told.size();) {
    const size_t end = told.find('\n', start) + 1;
    static_cast<void>(error_.Write(told.substr(start, end - start)));
    start = end;
  }
}

std::string RunWatch::EndText() const {
  if (!target_opened_) return "";
  std::string length = LengthText();
  if (created_ && asked_.notices && files_ != nullptr && !length.empty()) {
    if (const std::string other = OtherTargetText(*files_); !other.empty()) length += "; " + other;
  }
  if (asked_.summary && marks_ != nullptr) {
    std::string summary = WrapText("veldrim: " + marks_->tally().Text(MarkTally::Tense::kDone) +
                                   (length.empty() ? "" : "; " + length));
    if (const LumpMarks* lumps = marks_->lumps()) {
      summary += lumps->Text(account_.HostName(kTargetDosPath), "veldrim: ", kMostLumpsInSummary);
    }
    return summary;
  }
  const bool grew = length_at_open_ && length_at_close_ && *length_at_close_ > *length_at_open_;
  if (!asked_.notices || length.empty() || !(created_ || grew)) return "";
  return WrapText("veldrim: " + length);
}

std::string RunWatch::LengthText() const {
  if (!length_at_open_ || !length_at_close_) return "";
  const std::string name = account_.HostName(kTargetDosPath);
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
