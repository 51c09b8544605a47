#include "hosts/command_line/mark_tally.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace veldrim::testing {
namespace {

using Finding = MarkTally::Finding;

// Every mark counts against the file before the run; a repeated offset finds the mark of its first
// listing, whatever the file held there.
TEST(MarkTallyTest, CountsEachMarkAgainstTheFileBeforeTheRun) {
  const std::string before = "ab\x04";
  MarkTally tally;
  // The file holds three bytes, so offset 1 changes 'b', offset 2 holds 04h already, and offset 4
  // still lies past the end although the mark at 5 has made the file longer by then.
  const std::vector<std::pair<uint64_t, Finding>> marks = {{1, Finding::kChangesAByte},
                                                           {2, Finding::kFindsTheMark},
                                                           {1, Finding::kFindsTheMark},
                                                           {5, Finding::kPastTheEnd},
                                                           {4, Finding::kPastTheEnd}};
  for (const auto& [offset, expected] : marks) {
    tally.CountRecord();
    Finding finding = Finding::kFindsTheMark;
    // A repeat must be settled before the file is looked at: `before` still shows 'b' at offset 1,
    // which would count as a second change.
    if (!tally.WrittenBefore(offset)) {
      finding = MarkTally::FindingOf(
          offset < before.size() ? std::optional<uint8_t>(before[offset]) : std::nullopt, 4);
    }
    EXPECT_EQ(finding, expected) << offset;
    tally.Count(finding, offset);
  }
  // The farthest mark sets the length, not the last one: offset 5 makes six bytes.
  EXPECT_EQ(tally.grown_length(), 6u);
  EXPECT_EQ(tally.Text(MarkTally::Tense::kForeseen),
            "5 records read; 1 mark would change a byte, 2 find 04h there already, 2 lie past "
            "the end");
  EXPECT_EQ(tally.Text(MarkTally::Tense::kDone),
            "5 records read; 1 mark changed a byte, 2 found 04h there already, 2 lay past the end");
}

// Only marks whose bytes could not be read are said to be so.
TEST(MarkTallyTest, UnreadMarksAreNamedOnlyWhenThereAreAny) {
  MarkTally tally;
  EXPECT_EQ(
      tally.Text(MarkTally::Tense::kDone),
      "0 records read; 0 marks changed a byte, 0 found 04h there already, 0 lay past the end");
  // Without CountRecord the record count stays 0, whatever marks are counted.
  tally.Count(Finding::kUnread, 0);
  tally.Count(Finding::kUnread, 1);
  EXPECT_EQ(tally.Text(MarkTally::Tense::kDone),
            "0 records read; 0 marks changed a byte, 0 found 04h there already, 0 lay past the "
            "end, 2 met bytes that could not be read");
  EXPECT_EQ(tally.grown_length(), 0u);
}

TEST(MarkTallyTest, NumbersInGroupsOfThree) {
  // Both sides of the first comma, and the largest value, whose leading group has two digits.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {65536, "65,536"},
      {2147483647, "2,147,483,647"},
      {std::numeric_limits<uint64_t>::max(), "18,446,744,073,709,551,615"}};
  for (const auto& [number, grouped] : cases) EXPECT_EQ(GroupedDigits(number), grouped);
  EXPECT_EQ(CountOf(1, "byte", "bytes"), "1 byte");
  EXPECT_EQ(CountOf(4096, "byte", "bytes"), "4,096 bytes");
}

}  // namespace
}  // namespace veldrim::testing
