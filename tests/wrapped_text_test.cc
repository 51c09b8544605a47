/*
 * Checks how WrapText breaks a message into lines of at most 80 columns, preferring the ends of
 * clauses to the gaps between words. Each case's result is split by LinesOf and compared line by
 * line with the expected list, while the last test looks at the raw text to see a given indent.
 */
#include "hosts/command_line/wrapped_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldrim::testing {
namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // Must leave the loop here: npos + 1 wraps to 0, and the search would start over from the
    // beginning without end.
    if (end == std::string::npos) {
      ADD_FAILURE() << "the last line has no line end: " << text;
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

struct WrapCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

void PrintTo(const WrapCase& test, std::ostream* stream) { *stream << test.name; }

class WrapTextTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTextTest, CutsAtClausesWhereItCan) {
  const std::string wrapped = WrapText(GetParam().text);
  EXPECT_EQ(LinesOf(wrapped), GetParam().lines);
  EXPECT_TRUE(wrapped.ends_with("\n"));
}

const std::string kForty(39, 'a');  // with its comma, 40 columns

// Two runs of 39 letters with a comma and a blank between them make exactly 80 columns; one letter
// more forces a break. Later lines begin with two blanks by default, and a word of 90 letters is
// left whole although it overflows.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTextTest,
    ::testing::Values(
        WrapCase{"ShortTextIsOneLine", "a b, c", {"a b, c"}},
        WrapCase{"EightyColumnsFit", kForty + ", " + kForty, {kForty + ", " + kForty}},
        // The clause after the last comma that fits moves to the next line whole.
        WrapCase{"EightyOneColumnsBreakAfterTheComma",
                 kForty + ", " + kForty + "a",
                 {kForty + ",", "  " + kForty + "a"}},
        WrapCase{
            "SemicolonsToo", kForty + "; " + kForty + "; x", {kForty + ";", "  " + kForty + "; x"}},
        // A clause that no line can hold is cut between words.
        WrapCase{"LongClauseGoesWordByWord",
                 "start, " + std::string(50, 'w') + " " + std::string(50, 'v') + " end",
                 {"start, " + std::string(50, 'w'), "  " + std::string(50, 'v') + " end"}},
        WrapCase{"WordLongerThanALineStandsAlone",
                 "a " + std::string(90, 'n') + " b",
                 {"a", "  " + std::string(90, 'n'), "  b"}}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

// The text would take 82 columns, so it breaks after the comma, and the given indent replaces the
// two blanks.
TEST(WrapTextTest, LinesAfterTheFirstTakeTheIndent) {
  EXPECT_EQ(WrapText(kForty + ", " + kForty + "ab", "veldrim: "),
            kForty + ",\nveldrim: " + kForty + "ab\n");
}

}  // namespace
}  // namespace veldrim::testing
