#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hosts/command_line/marks_found.h"
#include "hosts/command_line/tool_output.h"
#include "runtime/run_observer.h"

namespace veldrim {

// --explain: one line for each record of a dry run, on standard output, tab-separated under a
// line of column names: the record's line, its two fields as written, the values they read as,
// how they read where that is not plain decimal, and what its mark would do. A record that fails
// the run gets its line with the error, written before the run's report; a field refused as
// misread gets its line with the number it would read as, before the refusal.
//
// What each mark finds is `marks`'s: this listener hands it the target's and the marks' facts
// itself, before it reads them, so that it can stand first among the run's listeners and explain
// a refused field before the refusal ends the run.
class RecordExplanations final : public RunObserver {
 public:
  RecordExplanations(MarksFound& marks, ToolOutput& output) : marks_(marks), output_(output) {}

  bool WantsFieldTexts() const override { return true; }
  bool WantsEachMark() const override { return true; }
  void TargetOpened(uint16_t handle, bool created, bool character_device) override;
  void FieldRead(const Place& place, std::string_view text) override;
  void RecordRead(const Record& record) override;
  void MarksBegin(std::span<const uint32_t> offsets) override;
  void MarksEnded(MarksWritten done) override;
  void FieldRejected(const Place& place, std::string_view text, RunError error) override;
  void DigitsJoined(const Place& place, char joiner, std::string_view before,
                    std::string_view after) override;
  void ErrorRaised(RunError code, ErrorLocation location) override;
  void RunEnds(uint8_t exit_code) override;

  // The first line.
  static constexpr std::string_view kColumnNames =
      "line\tposition as written\tsecond value as written\tposition\tsecond value\treading\t"
      "what a run would do\n";

 private:
  // The fields of the record being read.
  struct Pending {
    uint32_t line = 0;
    std::optional<std::string> position_text;
    std::optional<std::string> second_text;
    std::optional<RunObserver::Record> values;  // once the record was read whole
    std::string joined;                         // the reading of digits that a joiner joined
    Item joined_item = Item::kPosition;
  };

  // The record's line, with `outcome` in its last column; the record is then done.
  void WriteRecord(std::string_view outcome);
  // Hands what the lines hold so far to standard output.
  void Flush();

  MarksFound& marks_;
  ToolOutput& output_;
  std::optional<Pending> pending_;
  std::string lines_;
  uint64_t grown_length_ = 0;  // the length that the marks so far grow the target to
  bool first_line_written_ = false;
  bool output_failed_ = false;
};

}  // namespace veldrim
