#include "hosts/command_line/mark_tally.h"

#include <algorithm>

namespace veldrim {

void MarkTally::Count(Finding finding, uint64_t offset) {
  switch (finding) {
    case Finding::kChangesAByte:
      ++changed_;
      break;
    case Finding::kFindsTheMark:
      ++unchanged_;
      break;
    case Finding::kPastTheEnd:
      ++past_the_end_;
      grown_length_ = std::max(grown_length_, offset + 1);
      break;
    case Finding::kUnread:
      ++unread_;
      break;
  }
}

std::string MarkTally::Text(Tense tense) const {
  const bool done = tense == Tense::kDone;
  std::string text =
      CountOf(records_, "record", "records") + " read; " +
      (done ? CountOf(changed_, "mark changed a byte", "marks changed a byte")
            : CountOf(changed_, "mark would change a byte", "marks would change a byte")) +
      ", " +
      (done ? CountOf(unchanged_, "found 04h there already", "found 04h there already")
            : CountOf(unchanged_, "finds 04h there already", "find 04h there already")) +
      ", " +
      (done ? CountOf(past_the_end_, "lay past the end", "lay past the end")
            : CountOf(past_the_end_, "lies past the end", "lie past the end"));
  if (unread_ > 0) {
    text += ", " + CountOf(unread_, "met a byte that could not be read",
                           "met bytes that could not be read");
  }
  return text;
}

std::string GroupedDigits(uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (size_t index = 0; index < digits.size(); ++index) {
    if (index > 0 && (digits.size() - index) % 3 == 0) grouped += ',';
    grouped += digits[index];
  }
  return grouped;
}

std::string CountOf(uint64_t number, std::string_view one, std::string_view many) {
  return GroupedDigits(number) + " " + std::string(number == 1 ? one : many);
}

}  // namespace veldrim
