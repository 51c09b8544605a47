#include "hosts/command_line/record_explanations.h"

#include "hosts/command_line/field_reading.h"
#include "input/convert_numeric_field.h"
#include "runtime/message_table.h"

namespace veldrim {
namespace {

// Lines are handed on in pieces of about this size, so that a long list costs few writes.
constexpr size_t kLinesPerWrite = size_t{64} * 1024;

std::string HexadecimalByte(uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[byte >> 4], kDigits[byte & 0xF], 'h'};
}

std::string_view JoinerName(char joiner) {
  switch (joiner) {
    case '\n':
      return "a line feed";
    case '\t':
      return "a tab";
    default:
      return "a NUL";
  }
}

NumericTarget TargetOf(RunObserver::Item item) {
  return item == RunObserver::Item::kPosition ? NumericTarget::kLong : NumericTarget::kInteger;
}

// The value that `text` reads as for the item, or "-" where its conversion fails.
std::string ValueOf(const std::optional<std::string>& text, RunObserver::Item item) {
  if (!text) return "";
  const ConversionResult result = ConvertNumericField(*text, TargetOf(item));
  return result.error == RunError::kNone ? std::to_string(result.value) : "-";
}

// The reading of one field, named after its item; empty for plain decimal.
void AddReading(std::string& readings, std::string_view item, std::string_view reading) {
  if (reading.empty()) return;
  readings += (readings.empty() ? "" : "; ") + std::string(item) + ": " + std::string(reading);
}

}  // namespace

void RecordExplanations::TargetOpened(uint16_t handle, bool created, bool character_device) {
  marks_.TargetOpened(handle, created, character_device);
}

void RecordExplanations::FieldRead(const Place& place, std::string_view text) {
  if (place.item == Item::kPosition) {
    pending_ = Pending();
    pending_->line = place.line;
    pending_->position_text = std::string(text);
    return;
  }
  if (!pending_) pending_ = Pending();
  pending_->second_text = std::string(text);
}

void RecordExplanations::RecordRead(const Record& record) {
  if (pending_) pending_->values = record;
}

void RecordExplanations::MarksBegin(std::span<const uint32_t> offsets) {
  marks_.MarksBegin(offsets);
}

void RecordExplanations::MarksEnded(MarksWritten done) {
  marks_.MarksEnded(done);
  if (!pending_ || done.count == 0 || marks_.begun().empty()) return;
  const MarksFound::Mark& mark = marks_.begun().front();
  const std::string byte = std::to_string(uint64_t{mark.offset} + 1);
  switch (mark.finding) {
    case MarkTally::Finding::kChangesAByte:
      WriteRecord(mark.byte
                      ? "changes byte " + byte + " from " + HexadecimalByte(*mark.byte) + " to 04h"
                      : "writes 04h at byte " + byte);
      return;
    case MarkTally::Finding::kFindsTheMark:
      WriteRecord("finds 04h already at byte " + byte);
      return;
    case MarkTally::Finding::kPastTheEnd: {
      const uint64_t length = marks_.tally().grown_length();
      const bool grows = length > grown_length_;
      grown_length_ = length;
      WriteRecord(
          (grows ? "lies past the end, growing the file to " : "lies past the end, within the ") +
          std::to_string(length) + (grows ? " bytes" : " bytes an earlier mark grows the file to"));
      return;
    }
    case MarkTally::Finding::kUnread:
      WriteRecord("writes 04h at byte " + byte + ", whose byte could not be read");
      return;
  }
}

void RecordExplanations::FieldRejected(const Place& place, std::string_view text,
                                       RunError /*error*/) {
  // The end of the list where a field should begin is told with no text.
  if (place.item == Item::kSecondValue && pending_ && !pending_->second_text && !text.empty()) {
    pending_->second_text = std::string(text);
  }
}

void RecordExplanations::DigitsJoined(const Place& place, char joiner, std::string_view before,
                                      std::string_view after) {
  if (!pending_) return;
  const std::optional<std::string>& text =
      place.item == Item::kPosition ? pending_->position_text : pending_->second_text;
  pending_->joined_item = place.item;
  pending_->joined = "digits that " + std::string(JoinerName(joiner)) + " joined: \"" +
                     EscapedField(before) + "\" and \"" + EscapedField(after) + "\" read as " +
                     ValueOf(text, place.item);
  WriteRecord("refused: the list is misread (exit 65)");
  Flush();
}

void RecordExplanations::ErrorRaised(RunError code, ErrorLocation /*location*/) {
  if (pending_) {
    WriteRecord("fails: error " + std::to_string(static_cast<unsigned>(code)) + ", " +
                std::string(MessageOfError(code)));
  }
  // Before the run's report, which comes on the same output.
  Flush();
}

void RecordExplanations::RunEnds(uint8_t /*exit_code*/) { Flush(); }

void RecordExplanations::WriteRecord(std::string_view outcome) {
  if (!first_line_written_) {
    lines_ += kColumnNames;
    first_line_written_ = true;
  }
  const Pending& record = *pending_;
  std::string position = ValueOf(record.position_text, Item::kPosition);
  std::string second = ValueOf(record.second_text, Item::kSecondValue);
  if (record.values) {
    position = std::to_string(record.values->position);
    second = std::to_string(record.values->second_value);
  }
  std::string readings;
  const auto reading = [&](Item item, const std::optional<std::string>& text) {
    const std::string_view name = item == Item::kPosition ? "position" : "second value";
    if (!record.joined.empty() && record.joined_item == item) {
      AddReading(readings, name, record.joined);
    } else if (text) {
      AddReading(readings, name, ReadingOf(*text));
    }
  };
  reading(Item::kPosition, record.position_text);
  reading(Item::kSecondValue, record.second_text);
  lines_ += std::to_string(record.line) + '\t' + EscapedField(record.position_text.value_or("")) +
            '\t' + EscapedField(record.second_text.value_or("")) + '\t' + position + '\t' + second +
            '\t' + readings + '\t' + std::string(outcome) + '\n';
  pending_.reset();
  if (lines_.size() >= kLinesPerWrite) Flush();
}

void RecordExplanations::Flush() {
  // Once standard output fails, the rest of the lines would fail too: the error is said once.
  if (!output_failed_ && !lines_.empty()) output_failed_ = output_.WriteText(lines_) != 0;
  lines_.clear();
}

}  // namespace veldrim
