#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "hosts/command_line/list_check.h"
#include "hosts/command_line/list_explanation.h"
#include "hosts/command_line/misread_list_refusal.h"
#include "hosts/command_line/semicolon_scan.h"
#include "hosts/hosted/host_account.h"
#include "hosts/hosted/text_output.h"
#include "runtime/run_observer.h"

namespace veldrim {

// How a run is explained.
struct DiagnosticOptions {
  bool quiet = false;    // leaves out the warnings
  bool windows = false;  // the advice in the words of Windows
  bool backup = false;   // the run keeps a copy of the target it opens (-b)
  bool dry_run = false;  // the run writes nothing (-n)
};

// Explains a run on standard error, beside the report that standard output keeps exactly: one line
// on what went wrong and where when a run fails, with what to do about it where that is plain, and
// warnings, each once, on lists that are read otherwise than their author most likely meant. A
// field whose number a line feed, a tab or a NUL joins refuses the list through `refusal`. Every
// failure says how far the run got: which records are marked, or that no byte was.
class RunDiagnostics final : public RunObserver {
 public:
  RunDiagnostics(const HostAccount& host, TextOutput& error, MisreadListRefusal& refusal,
                 DiagnosticOptions options = {})
      : host_(host), error_(error), refusal_(refusal), options_(options) {}

  // What the check before the run found of the list. A list checked so is not looked at field by
  // field in the run: its warnings come from the check, before the first mark. REQUIRES: called
  // before the run starts.
  void ListChecked(const ListCheck& check);
  // Warns of the check's findings after a byte-order mark's warning.
  void ListBegins(std::span<const uint8_t> bytes) override;
  // Warns of the first semicolon in the list, as the run reads it.
  void ListRead(std::span<const uint8_t> bytes) override;
  // A list not checked before the run is read field by field, for the warnings at the field that
  // shows what the check would have found.
  bool WantsFieldTexts() const override { return !list_check_.checked; }
  void FieldRead(const Place& place, std::string_view text) override;
  void FieldRejected(const Place& place, std::string_view text, RunError error) override;
  void PositionBelowOne(const Place& place, std::string_view text) override;
  void DigitsJoined(const Place& place, char joiner, std::string_view before,
                    std::string_view after) override;
  void ErrorRaised(RunError code, ErrorLocation location) override;
  // The marks, for the record and position of the one that fails.
  void TargetOpened(uint16_t handle, bool created, bool character_device) override;
  void MarksBegin(std::span<const uint32_t> offsets) override;
  void MarksEnded(MarksWritten done) override;
  // The list's first records, marked in one pass: the list began with them, so the check's
  // warnings come here, as at the list's first bytes.
  void PlainRecordsMarked(uint32_t records, int32_t last_position) override;

  // The mark of a record: the record's number, from 1, and its position (none on a device).
  struct Mark {
    uint64_t record = 0;
    std::optional<uint64_t> position;
  };
  // The mark that failed, or the last one written; none before the first.
  std::optional<Mark> LastMark() const;

 private:
  // "white.dat line 3, record 3: " with the list's name as the host has it.
  std::string Where(const Place& place) const;
  std::string ListName() const;
  void Warn(const std::string& text);
  // The list holds a semicolon, as the run has just read it.
  void SemicolonMet();
  // What a semicolon has to do with the error of a field: one in its `text`, or in a list that
  // ended where a field should begin (`text` is empty then).
  std::string SemicolonAdvice(std::string_view text, bool list_ended) const;
  // Takes the marks begun as ended, by the error being raised.
  void SettleMarks();
  // The position of a mark at `offset`; none on a device.
  std::optional<uint64_t> PositionOf(uint32_t offset) const;
  // " at record 8 (position 12289)" for an error of the write of a mark.
  std::string MarkPlace(ErrorLocation location) const;
  // "; records 1 to 7 are marked, ..." or "; no byte was marked", and what running again does:
  // `rest_unmarked` where the run stopped inside the list, `list_fixed` where the fix is in it.
  std::string Progress(bool rest_unmarked, bool list_fixed) const;
  // "line 4 is blank: ..." where the list's first blank line comes at or before `line`.
  std::optional<std::string> BlankLineBefore(uint32_t line) const;
  // The check's findings, told with the list's first bytes.
  void WarnOfCheckedList();
  void WarnOfPairs(const LinePairs::Finding& finding);
  void WarnOfNumberText(const NumberText& number_text);
  // The fix of a byte-order mark that the field `text` begins with.
  std::string ByteOrderMarkAdvice(std::string_view text) const;

  const HostAccount& host_;
  TextOutput& error_;
  MisreadListRefusal& refusal_;
  const DiagnosticOptions options_;
  // What the list said of the error about to be raised.
  std::optional<std::string> list_explanation_;
  // A position below 1 in this record: its write is refused next.
  std::optional<std::string> refused_position_;
  bool target_opened_ = false;
  bool target_is_device_ = false;
  bool target_copied_ = false;  // the backup holds the target from before the run
  BlankLineScan blank_lines_;
  ListCheck list_check_;
  // What the fields of a list not checked before the run show, as the run reads them.
  FieldFindings field_findings_;
  // The offsets of the marks begun, valid until they end.
  std::span<const uint32_t> marks_begun_;
  bool marks_ended_ = true;  // the platform has given back the marks begun
  uint64_t marks_written_ = 0;
  // The last mark written, or the one where the marks ended stopped: 0 for none yet.
  uint64_t last_record_ = 0;
  uint32_t last_offset_ = 0;
  SemicolonScan semicolons_;
  bool semicolon_met_ = false;
  bool error_explained_ = false;
};

// A field's text for a message: at most 40 characters, control and other bytes beyond ASCII
// written as escapes, between double quotes.
std::string QuotedField(std::string_view text);

}  // namespace veldrim
