#include "hosts/command_line/list_explanation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "hosts/command_line/misread_list_refusal.h"

namespace veldrim {
namespace {

std::optional<uint32_t> FirstBlankLine(std::string_view list, size_t block = 3) {
  BlankLineScan scan;
  for (size_t begin = 0; begin < list.size(); begin += block) {
    const std::string_view part = list.substr(begin, block);
    scan.Scan({reinterpret_cast<const uint8_t*>(part.data()), part.size()});
  }
  return scan.FirstBlankLine();
}

// Lines end at CR LF, a CR or a LF; a line of spaces is blank; nothing after 1Ah counts; reads
// may end anywhere, between the CR and the LF too.
TEST(BlankLineScanTest, FindsTheFirstBlankLine) {
  EXPECT_EQ(FirstBlankLine("1,0\r\n2,0\r\n"), std::nullopt);
  EXPECT_EQ(FirstBlankLine("1,0\r\n\r\n2,0\r\n"), 2u);
  EXPECT_EQ(FirstBlankLine("1,0\r\n2,0\r\n3,0\r\n\r\n"), 4u);
  EXPECT_EQ(FirstBlankLine("1,0\r\n  \r\n"), 2u);
  EXPECT_EQ(FirstBlankLine("1,0\n\n2,0\n", 1), 2u);
  EXPECT_EQ(FirstBlankLine("\r\n"), 1u);
  EXPECT_EQ(FirstBlankLine("1,0\r\n2,0"), std::nullopt);
  EXPECT_EQ(FirstBlankLine("1,0\r\n\x1A\r\n\r\n"), std::nullopt);
}

TEST(PositionExplanationTest, NamesHeadersCommentsAndNegativeHexadecimal) {
  EXPECT_EQ(PositionExplanation("#", 3),
            "the list holds numbers only: remove the header/comment line 3");
  EXPECT_EQ(PositionExplanation("position", 1),
            "the list holds numbers only: remove the header/comment line 1");
  EXPECT_EQ(PositionExplanation("&HA000", 2),
            "&HA000 reads as -24576 (hexadecimal up to four digits is a 16-bit number); write "
            "&HA000& for 40960");
  EXPECT_EQ(PositionExplanation(" &hffff ", 2),
            "&hffff reads as -1 (hexadecimal up to four digits is a 16-bit number); write &hffff& "
            "for 65535");
  // Numbers that fail otherwise, and hexadecimal that is no 16-bit negative, are left alone.
  EXPECT_EQ(PositionExplanation("0", 1), std::nullopt);
  EXPECT_EQ(PositionExplanation("-5", 1), std::nullopt);
  EXPECT_EQ(PositionExplanation("", 1), std::nullopt);
  EXPECT_EQ(PositionExplanation("&H7FFF", 1), std::nullopt);
  EXPECT_EQ(PositionExplanation("&HA000&", 1), std::nullopt);
  EXPECT_EQ(PositionExplanation("&HA0000", 1), std::nullopt);
}

// Windows has neither sed nor tr: its user is told what to do in an editor.
TEST(PlatformAdviceTest, WindowsGetsItsOwnWords) {
  const JoinedDigits line_feed{{1, 1, RunObserver::Item::kSecondValue}, '\n', "0", "200"};
  const JoinedDigits tab{{1, 1, RunObserver::Item::kPosition}, '\t', "1", "0"};
  const JoinedDigits nul{{1, 1, RunObserver::Item::kPosition}, '\0', "12", "3"};
  EXPECT_TRUE(MisreadListText("white.dat", line_feed, false)
                  .ends_with("with sed 's/$/\\r/' or run with --lf"));
  EXPECT_EQ(MisreadListText("white.dat", line_feed, true),
            "white.dat line 1, record 1, second value: a line feed without a carriage return "
            "joins \"0\" and \"200\" into one number; run with --lf, or save the list with "
            "Windows (CR LF) line ends");
  EXPECT_TRUE(MisreadListText("white.dat", tab, true).ends_with("; replace the tabs with commas"));
  EXPECT_TRUE(MisreadListText("white.dat", nul, true)
                  .ends_with("; save the list as ANSI, not as Unicode (UTF-16)"));
  EXPECT_EQ(ByteOrderMarkFix("WHITE.DAT", true), "save it as ANSI or UTF-8 without BOM");
  EXPECT_EQ(ByteOrderMarkFix("WHITE.DAT", false),
            "remove it with sed -i '1s/^\\xEF\\xBB\\xBF//' WHITE.DAT");
}

}  // namespace
}  // namespace veldrim
