#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/run_observer.h"

namespace veldrim {

// Finds the first line of the list that does not hold one pair of fields, from the fields as the
// reader reads them: a position alone on its line, whose second value the reader takes from a
// later line ("100" CR LF "200" CR LF marks 100 alone), or a line with more than two fields, whose
// third begins a record of its own. A blank line, which holds one empty field, is left to the
// failure that it always leads to, and a field with a semicolon to the semicolon's warning.
class LinePairs {
 public:
  struct Finding {
    enum class Kind : uint8_t { kOneField, kMoreFields };
    Kind kind = Kind::kOneField;
    uint32_t line = 0;
    // kOneField: the position, and the second value taken from `next_line` (none where the list
    // ends before it). kMoreFields: the line's first two fields and its third.
    std::string first;
    std::string second;
    std::string third;
    std::optional<uint32_t> next_line;
  };

  // Each field of the list in the reader's order; true when it shows the first such line.
  bool FieldRead(const RunObserver::Place& place, std::string_view text);
  // The first such line found.
  const std::optional<Finding>& first() const { return first_; }
  // The first such line where the list has ended before a record's second value: the one found,
  // or else the last line, where it holds a position alone.
  std::optional<Finding> AtListEnd() const;

 private:
  // The line read last holds one field, a position.
  bool LonePosition() const;

  std::optional<Finding> first_;
  uint32_t line_ = 0;
  uint32_t fields_on_line_ = 0;
  RunObserver::Item first_item_ = RunObserver::Item::kPosition;
  std::string first_text_;
  std::string second_text_;
};

// What a finding says, with the fix, for a warning or the failure at the list's end: "line 1
// holds one field, so "200" on line 2 is read as its second value; each line needs a second
// value: write 100,0".
std::string PairsExplanation(const LinePairs::Finding& finding);

}  // namespace veldrim
