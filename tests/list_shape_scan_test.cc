#include "hosts/command_line/list_shape_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace veldrim {
namespace {

using Candidates = ListShapeScan::Candidates;

// The scan's answer for the list given in blocks that end at `cuts`.
Candidates InBlocks(std::string_view list, const std::vector<size_t>& cuts,
                    bool line_feeds_end_lines, ListShapeScan::Way way) {
  ListShapeScan scan(line_feeds_end_lines, way);
  size_t begin = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(list.size());
  for (const size_t end : ends) {
    // Each block in a buffer of its own, so that nothing outside it can be read unnoticed.
    const std::vector<uint8_t> block(list.begin() + static_cast<std::ptrdiff_t>(begin),
                                     list.begin() + static_cast<std::ptrdiff_t>(end));
    scan.Scan(block);
    begin = end;
  }
  scan.Finish();
  return scan.found();
}

// Both ways, in one block and cut at every byte, answer `expected`.
void ExpectEverywhere(std::string_view list, bool line_feeds_end_lines, Candidates expected) {
  for (const ListShapeScan::Way way :
       {ListShapeScan::Way::kWidest, ListShapeScan::Way::kPortable}) {
    for (size_t cut = 0; cut <= list.size(); ++cut) {
      std::vector<size_t> cuts;
      if (cut > 0 && cut < list.size()) cuts.push_back(cut);
      const Candidates found = InBlocks(list, cuts, line_feeds_end_lines, way);
      EXPECT_EQ(found.pairs, expected.pairs)
          << "pairs, way " << static_cast<int>(way) << ", cut " << cut << ", list "
          << ::testing::PrintToString(std::string(list));
      EXPECT_EQ(found.text, expected.text)
          << "text, way " << static_cast<int>(way) << ", cut " << cut << ", list "
          << ::testing::PrintToString(std::string(list));
    }
  }
}

struct ShapeCase {
  const char* name;
  std::string line;  // repeated to cross the scan's words of 64 bytes, and once at the list's end
  bool pairs;
  bool text;
};

void PrintTo(const ShapeCase& test, std::ostream* stream) { *stream << test.name; }

class ListShapeScanTest : public ::testing::TestWithParam<ShapeCase> {};

// Each line after plain pairs, at every place against the words, and before more of them.
TEST_P(ListShapeScanTest, FindsTheCandidatesOfALine) {
  const std::string plain = "12,0\r\n";
  for (size_t lines = 0; lines < 12; ++lines) {
    std::string list;
    for (size_t line = 0; line < lines; ++line) list += plain;
    for (const std::string& padding : {std::string(), std::string(" "), std::string("  ")}) {
      SCOPED_TRACE(lines);
      const std::string at_end = padding + list + GetParam().line;
      // An empty line at the list's end is no line.
      if (!GetParam().line.empty()) {
        ExpectEverywhere(at_end, false, {GetParam().pairs, GetParam().text});
      }
      ExpectEverywhere(at_end + "\r\n" + plain, false, {GetParam().pairs, GetParam().text});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ListShapeScanTest,
    ::testing::Values(ShapeCase{"Pair", "100,0", false, false},
                      ShapeCase{"PairOfSpaces", "100 0", false, false},
                      ShapeCase{"SpacesAroundTheComma", "  100 ,  0  ", false, false},
                      ShapeCase{"Quotes", "\"100\",\"0\"", false, false},
                      ShapeCase{"ByteOrderMark",
                                "\xEF\xBB\xBF"
                                "100,0",
                                false, false},
                      ShapeCase{"Hexadecimal", "&HA0,&H7", false, false},
                      ShapeCase{"Octal", "&O17,&17", false, false},
                      ShapeCase{"Exponent", "1E3,2d2", false, false},
                      ShapeCase{"TypeSuffixes", "5%,7&", false, false},
                      ShapeCase{"PositionAlone", "100", true, false},
                      ShapeCase{"ThreeFields", "100,0,7", true, false},
                      ShapeCase{"FourFields", "100 0 200 0", true, false},
                      ShapeCase{"TwoCommas", "100,,0", true, false},
                      ShapeCase{"CommaFirst", ",100 0", true, false},
                      ShapeCase{"CommaLast", "100 0,", true, false},
                      ShapeCase{"BlankLine", "", true, false},
                      ShapeCase{"AssemblerHexadecimal", "64h,0", false, true},
                      ShapeCase{"HexadecimalWithoutPrefix", "1,1F", false, true},
                      ShapeCase{"CHexadecimal", "0x1F,0", false, true},
                      ShapeCase{"LetterAfterExponent", "1Ex,0", false, true},
                      ShapeCase{"LetterAfterPoint", "1.x,0", false, true},
                      ShapeCase{"LetterAfterSuffix", "5%x,0", false, true},
                      ShapeCase{"LetterAfterHexadecimalDigits", "&H1FZ,0", false, true},
                      ShapeCase{"HexadecimalLetterAfterDigit", "&H1F,0", false, true},
                      ShapeCase{"Header", "position value", false, true}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// A list read through its first 1Ah: what follows is no part of it, and what comes before is.
TEST(ListShapeScanTest, ListEndsAtItsFirst1Ah) {
  ExpectEverywhere(
      "1,0\r\n\x1a"
      "64h\r\n",
      false, {false, false});
  ExpectEverywhere(
      "1,0\r\n2\x1a"
      ",0\r\n",
      false, {true, false});
  ExpectEverywhere("1,0\r\n64h,0\x1a", false, {false, true});
}

// A line feed alone ends a line only where line feeds are line ends.
TEST(ListShapeScanTest, BareLineFeedEndsALineOnlyWhereAsked) {
  ExpectEverywhere("1,0\n2,0\n", true, {false, false});
  ExpectEverywhere("1,0\r\n2,0\r\n", true, {false, false});
  ExpectEverywhere("1\n2,0\n", true, {true, false});
  ExpectEverywhere("1,0\r2,0\r", false, {false, false});
}

// Both ways answer alike on lists of the bytes that the scan tells apart, cut anywhere.
TEST(ListShapeScanTest, WaysAnswerAlike) {
  std::mt19937 random(28);
  const std::string alphabet = " ,\r\n09&%.+Hhd1Fx\x1a";
  for (int trial = 0; trial < 3000; ++trial) {
    std::string list(random() % 200, ' ');
    for (char& byte : list) byte = alphabet[random() % alphabet.size()];
    // Mostly plain pairs, with a byte changed here and there.
    if (trial % 2 == 0) {
      list.clear();
      while (list.size() < 180) list += std::to_string(random() % 1000) + ",0\r\n";
      list[random() % list.size()] = alphabet[random() % alphabet.size()];
    }
    const std::vector<size_t> cuts = {random() % (list.size() + 1)};
    for (const bool line_feeds_end_lines : {false, true}) {
      const Candidates widest =
          InBlocks(list, cuts, line_feeds_end_lines, ListShapeScan::Way::kWidest);
      const Candidates whole =
          InBlocks(list, {}, line_feeds_end_lines, ListShapeScan::Way::kPortable);
      EXPECT_EQ(widest.pairs, whole.pairs) << ::testing::PrintToString(list);
      EXPECT_EQ(widest.text, whole.text) << ::testing::PrintToString(list);
    }
  }
}

}  // namespace
}  // namespace veldrim
