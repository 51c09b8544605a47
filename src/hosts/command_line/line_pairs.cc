#include "hosts/command_line/line_pairs.h"

#include "hosts/command_line/run_diagnostics.h"

namespace veldrim {
namespace {

// A field's text in the fix: as it stands where it is plain text, quoted and escaped otherwise.
std::string Written(std::string_view text) {
  for (const char character : text) {
    const auto byte = static_cast<uint8_t>(character);
    if (byte <= 0x20 || byte >= 0x7F || character == '"' || character == ',') {
      return QuotedField(text);
    }
  }
  return std::string(text);
}

}  // namespace

bool LinePairs::FieldRead(const RunObserver::Place& place, std::string_view text) {
  if (first_) return false;
  if (place.line != line_ || fields_on_line_ == 0) {
    // A position alone on the line before, not a blank line's empty field: this field, read as its
    // second value, stands on a later line.
    if (LonePosition() && place.item == RunObserver::Item::kSecondValue) {
      first_ =
          Finding{Finding::Kind::kOneField, line_, first_text_, std::string(text), "", place.line};
      return true;
    }
    line_ = place.line;
    fields_on_line_ = 0;
    first_item_ = place.item;
  }
  ++fields_on_line_;
  if (fields_on_line_ == 1) {
    first_text_ = text;
  } else if (fields_on_line_ == 2) {
    second_text_ = text;
  } else {
    first_ = Finding{Finding::Kind::kMoreFields, line_,       first_text_, second_text_,
                     std::string(text),          std::nullopt};
    return true;
  }
  return false;
}

// A semicolon between the line's two numbers has a warning of its own.
bool LinePairs::LonePosition() const {
  return fields_on_line_ == 1 && first_item_ == RunObserver::Item::kPosition &&
         !first_text_.empty() && first_text_.find(';') == std::string::npos;
}

std::optional<LinePairs::Finding> LinePairs::AtListEnd() const {
  if (first_) return first_;
  if (!LonePosition()) return std::nullopt;
  return Finding{Finding::Kind::kOneField, line_, first_text_, "", "", std::nullopt};
}

std::string PairsExplanation(const LinePairs::Finding& finding) {
  const std::string line = "line " + std::to_string(finding.line);
  if (finding.kind == LinePairs::Finding::Kind::kMoreFields) {
    return line + " holds more than two fields, so " + QuotedField(finding.third) +
           " is read as the position of the next record; write one position and its second "
           "value on each line: " +
           Written(finding.first) + "," + Written(finding.second);
  }
  std::string reading = line + " holds one field";
  if (finding.next_line) {
    reading += ", so " + QuotedField(finding.second) + " on line " +
               std::to_string(*finding.next_line) + " is read as its second value";
  }
  return reading + "; each line needs a second value: write " + Written(finding.first) + ",0";
}

}  // namespace veldrim
