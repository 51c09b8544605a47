#include "hosts/command_line/run_diagnostics.h"

#include "driver/error_locations.h"
#include "hosts/command_line/target_backup.h"
#include "hosts/hosted/named_files.h"
#include "runtime/error_numbers.h"
#include "runtime/message_table.h"

namespace veldrim {
namespace {

constexpr size_t kLongestQuotedField = 40;
constexpr char kSeparators[] = "fields are separated by commas, spaces or line ends";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool StopsInTheList(uint16_t offset) {
  const auto step = static_cast<Step>(offset);
  return step != Step::kCloseTarget && step != Step::kClosePositionList && step != Step::kEndRun;
}

// What each step of the run does, as its location names it.
std::string_view StepDoing(uint16_t offset) {
  switch (static_cast<Step>(offset)) {
    case Step::kStartup:
      return "starting";
    case Step::kOpenPositionList:
      return "opening the position list";
    case Step::kOpenTarget:
      return "opening the target";
    case Step::kMakeMarkString:
      return "making the mark byte";
    case Step::kAtEndOfFile:
    case Step::kBeginItemInput:
    case Step::kReadPosition:
    case Step::kReadSecondValue:
    case Step::kEndItemInput:
      return "reading the position list";
    case Step::kWriteAt:
      return "writing a mark";
    case Step::kCloseTarget:
      return "closing the target";
    case Step::kClosePositionList:
      return "closing the position list";
    case Step::kEndRun:
      return "ending the run";
  }
  return "running";
}

std::string_view ItemName(RunObserver::Item item) {
  return item == RunObserver::Item::kPosition ? "position" : "second value";
}

std::string RangeOf(RunObserver::Item item) {
  return item == RunObserver::Item::kPosition ? "-2147483648..2147483647" : "-32768..32767";
}

bool IsHexadecimalDigit(char character) {
  return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F') ||
         (character >= 'a' && character <= 'f');
}

// A field written as C writes hexadecimal ("0x1F") reads as 0: how this list writes it.
std::string HexadecimalHint(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return "";
  text.remove_prefix(start);
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return "";
  size_t end = 2;
  while (end < text.size() && IsHexadecimalDigit(text[end])) ++end;
  if (end == 2) return "";
  return "; hexadecimal is written &H" + std::string(text.substr(2, end - 2));
}

}  // namespace

std::string QuotedField(std::string_view text) {
  std::string quoted = "\"";
  const std::string_view shown = text.substr(0, kLongestQuotedField);
  for (const char character : shown) {
    const auto byte = static_cast<uint8_t>(character);
    if (character == '\n') {
      quoted += "\\n";
    } else if (character == '\t') {
      quoted += "\\t";
    } else if (character == '\r') {
      quoted += "\\r";
    } else if (character == '"' || character == '\\') {
      quoted += '\\';
      quoted += character;
    } else if (byte < 0x20 || byte >= 0x7F) {
      constexpr char kDigits[] = "0123456789ABCDEF";
      quoted += "\\x";
      quoted += kDigits[byte >> 4];
      quoted += kDigits[byte & 0xF];
    } else {
      quoted += character;
    }
  }
  if (text.size() > shown.size()) quoted += "...";
  return quoted + "\"";
}

void RunDiagnostics::ListBegins(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    Warn(ListName() +
         " starts with a UTF-8 byte-order mark, which is read as part of the first field; " +
         ByteOrderMarkFix(ListName(), options_.windows));
  }
  WarnOfCheckedList();
}

void RunDiagnostics::WarnOfCheckedList() {
  if (list_check_.pairs) WarnOfPairs(*list_check_.pairs);
  if (list_check_.number_text) WarnOfNumberText(*list_check_.number_text);
}

void RunDiagnostics::ListChecked(const ListCheck& check) { list_check_ = check; }

void RunDiagnostics::FieldRead(const Place& place, std::string_view text) {
  const bool pairs_found = field_findings_.pairs().first().has_value();
  const bool number_text_found = field_findings_.number_text().has_value();
  field_findings_.FieldRead(place, text);
  if (!pairs_found && field_findings_.pairs().first()) {
    WarnOfPairs(*field_findings_.pairs().first());
  }
  if (!number_text_found && field_findings_.number_text()) {
    WarnOfNumberText(*field_findings_.number_text());
  }
}

void RunDiagnostics::WarnOfPairs(const LinePairs::Finding& finding) {
  Warn(ListName() + " " + PairsExplanation(finding));
}

void RunDiagnostics::WarnOfNumberText(const NumberText& number_text) {
  Warn(ListName() + " line " + std::to_string(number_text.line) + ": " + number_text.reading);
}

void RunDiagnostics::ListRead(std::span<const uint8_t> bytes) {
  if (semicolons_.Scan(bytes)) SemicolonMet();
  blank_lines_.Scan(bytes);
}

void RunDiagnostics::FieldRejected(const Place& place, std::string_view text, RunError error) {
  std::string what;
  switch (error) {
    case RunError::kOverflow:
      what = std::string(ItemName(place.item)) + " " + QuotedField(text) + " does not fit " +
             RangeOf(place.item);
      break;
    case RunError::kTypeMismatch:
      what = std::string(ItemName(place.item)) + " " + QuotedField(text) +
             " has a type suffix that does not fit its number";
      break;
    case RunError::kOutOfStringSpace:
      what = "a field longer than 61,440 characters, beginning " + QuotedField(text);
      break;
    case RunError::kInputPastEndOfFile:
      if (place.item == Item::kPosition) {
        what =
            "the list ends where a record's position should begin (a blank line or spaces after "
            "the last line end begin a record)";
      } else if (const std::optional<std::string> blank = BlankLineBefore(place.line)) {
        what = "the list ends before the record's second value; " + *blank;
      } else if (const std::optional<LinePairs::Finding> pairs =
                     list_check_.checked ? list_check_.pairs_at_end
                                         : field_findings_.PairsAtListEnd()) {
        what = "the list ends before the record's second value; " + PairsExplanation(*pairs);
      } else {
        what =
            "the list ends before the record's second value (the list holds an odd number of "
            "fields)";
      }
      break;
    default:
      what = std::string(ItemName(place.item)) + " " + QuotedField(text) + " is refused";
      break;
  }
  if (place.item == Item::kPosition && error != RunError::kInputPastEndOfFile) {
    if (const std::optional<std::string> reading = PositionExplanation(text, place.line)) {
      what += "; " + *reading;
    }
  }
  list_explanation_ = Where(place) + what + ByteOrderMarkAdvice(text) +
                      SemicolonAdvice(text, error == RunError::kInputPastEndOfFile);
}

void RunDiagnostics::PositionBelowOne(const Place& place, std::string_view text) {
  std::string reading;
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    if (const std::optional<std::string> blank = BlankLineBefore(place.line)) {
      reading = "; " + *blank;
    }
  } else if (const std::optional<std::string> explained = PositionExplanation(text, place.line)) {
    reading = "; " + *explained;
  } else {
    reading = HexadecimalHint(text);
  }
  refused_position_ = Where(place) + "position " + QuotedField(text) +
                      " is not a byte position (positions start at 1)" + reading +
                      ByteOrderMarkAdvice(text) + SemicolonAdvice(text, false);
}

void RunDiagnostics::DigitsJoined(const Place& place, char joiner, std::string_view before,
                                  std::string_view after) {
  refusal_.Refuse({place, joiner, std::string(before), std::string(after)}, Progress(true, true));
}

void RunDiagnostics::ErrorRaised(RunError code, ErrorLocation location) {
  SettleMarks();
  // One explanation for the first error; a second one, raised while the run ends, repeats it.
  if (error_explained_) return;
  error_explained_ = true;
  std::string line;
  bool list_fixed = true;
  if (list_explanation_) {
    line = *list_explanation_;
  } else if (code == RunError::kBadRecordNumber && refused_position_ &&
             location.offset == static_cast<uint16_t>(Step::kWriteAt)) {
    line = *refused_position_;
  } else if (const std::optional<HostFailure> failure = host_.LastFailure()) {
    list_fixed = false;
    line = failure->file + ": " + failure->reason + MarkPlace(location);
  } else if (IsStartupError(code)) {
    list_fixed = false;
    line = std::string(MessageOfError(code));
  } else {
    list_fixed = false;
    line = std::string(MessageOfError(code)) + " while " + std::string(StepDoing(location.offset)) +
           MarkPlace(location);
  }
  error_.Write("veldrim: " + line + Progress(StopsInTheList(location.offset), list_fixed) + "\n");
}

std::string RunDiagnostics::Where(const Place& place) const {
  return ListName() + " line " + std::to_string(place.line) + ", record " +
         std::to_string(place.record) + ": ";
}

std::string RunDiagnostics::ListName() const { return host_.HostName(kListDosPath); }

void RunDiagnostics::SemicolonMet() {
  semicolon_met_ = true;
  Warn(ListName() + " holds a \";\", which is read as part of a field, not as a separator; " +
       kSeparators);
}

// Where in the list a semicolon stands is not known, so only a list that has ended may blame its
// end on one.
std::string RunDiagnostics::SemicolonAdvice(std::string_view text, bool list_ended) const {
  if (text.find(';') != std::string_view::npos) {
    return std::string("; a \";\" is no separator: ") + kSeparators;
  }
  if (list_ended && semicolon_met_) {
    return std::string("; the list holds a \";\", which is no separator: ") + kSeparators;
  }
  return "";
}

// The mark's record and position, where the list can be taken up again.
std::string RunDiagnostics::MarkPlace(ErrorLocation location) const {
  if (location.offset != static_cast<uint16_t>(Step::kWriteAt)) return "";
  const std::optional<Mark> mark = LastMark();
  if (!mark) return "";
  std::string place = " at record " + std::to_string(mark->record);
  if (mark->position) place += " (position " + std::to_string(*mark->position) + ")";
  return place;
}

std::string RunDiagnostics::Progress(bool rest_unmarked, bool list_fixed) const {
  // A run that stops before it opens the target has plainly changed nothing.
  if (!target_opened_) return "";
  std::string progress;
  if (options_.dry_run || marks_written_ == 0) {
    progress = "; no byte was marked";
  } else {
    progress = marks_written_ == 1
                   ? "; record 1 is marked"
                   : "; records 1 to " + std::to_string(marks_written_) + " are marked";
    if (rest_unmarked) progress += ", the rest of the list is not";
    progress += list_fixed ? "; fix the list and run again: a byte marked twice stays 04h (veldrim "
                             "-n checks a list without changing anything)"
                           : "; running again is safe: a byte marked twice stays 04h";
  }
  if (target_copied_) {
    const std::string target = host_.HostName(kTargetDosPath);
    progress += "; " + BackupName(target) + " holds " + target +
                " as it was before this run, so run again without -b";
  }
  return progress;
}

std::optional<std::string> RunDiagnostics::BlankLineBefore(uint32_t line) const {
  const std::optional<uint32_t> blank = blank_lines_.FirstBlankLine();
  if (!blank || *blank > line) return std::nullopt;
  return "line " + std::to_string(*blank) + " is blank: a blank line begins a record; delete it";
}

std::string RunDiagnostics::ByteOrderMarkAdvice(std::string_view text) const {
  // The warning says it, unless it is left out.
  if (!options_.quiet || !text.starts_with(kByteOrderMark)) return "";
  return "; the list starts with a UTF-8 byte-order mark: " +
         ByteOrderMarkFix(ListName(), options_.windows);
}

void RunDiagnostics::TargetOpened(uint16_t /*handle*/, bool created, bool character_device) {
  target_opened_ = true;
  target_is_device_ = character_device;
  target_copied_ = options_.backup && !options_.dry_run && !created;
}

void RunDiagnostics::MarksBegin(std::span<const uint32_t> offsets) {
  marks_begun_ = offsets;
  marks_ended_ = false;
}

// A stopped run names the mark it stopped at: its move or its write failed.
void RunDiagnostics::MarksEnded(MarksWritten done) {
  marks_ended_ = true;
  marks_written_ += done.count;
  if (done.stop != MarksWritten::Stop::kNone) {
    last_record_ = marks_written_ + 1;
    last_offset_ = marks_begun_[done.count];
  } else if (done.count > 0) {
    last_record_ = marks_written_;
    last_offset_ = marks_begun_.back();
  }
}

// Plain records begin with a digit, so the list held no byte-order mark; they hold no semicolon
// and no blank line either.
void RunDiagnostics::PlainRecordsMarked(uint32_t records, int32_t last_position) {
  WarnOfCheckedList();
  blank_lines_.SkipLines(records);
  marks_written_ += records;
  last_record_ = marks_written_;
  last_offset_ = static_cast<uint32_t>(last_position - 1);
}

// An error raised inside the platform's call (a critical error that ends it) comes before the
// marks end, and the run ends with it: a single mark is the one that failed; of a run, which one
// is not known, so the last one written stands.
void RunDiagnostics::SettleMarks() {
  if (marks_ended_) return;
  marks_ended_ = true;
  if (marks_begun_.size() == 1) {
    last_record_ = marks_written_ + 1;
    last_offset_ = marks_begun_[0];
  }
  marks_begun_ = {};
}

std::optional<RunDiagnostics::Mark> RunDiagnostics::LastMark() const {
  if (last_record_ == 0) return std::nullopt;
  return Mark{last_record_, PositionOf(last_offset_)};
}

std::optional<uint64_t> RunDiagnostics::PositionOf(uint32_t offset) const {
  if (target_is_device_) return std::nullopt;
  return uint64_t{offset} + 1;
}

void RunDiagnostics::Warn(const std::string& text) {
  if (options_.quiet) return;
  error_.Write("veldrim: warning: " + text + "\n");
}

}  // namespace veldrim
