#include "hosts/command_line/joiner_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veldrim {
namespace {

using Outcome = JoinerScan::Outcome;

// What the scan must answer for the whole list, byte by byte.
Outcome ByteByByte(std::string_view list, bool line_feeds_end_lines) {
  for (size_t index = 0; index < list.size(); ++index) {
    const char byte = list[index];
    if (byte == '\x1a') return Outcome::kEnd;
    const bool bare_line_feed = byte == '\n' && (index == 0 || list[index - 1] != '\r');
    if (byte == '\t' || byte == '\0' || (bare_line_feed && !line_feeds_end_lines)) {
      return Outcome::kJoiner;
    }
  }
  return Outcome::kNothing;
}

// The scan's answer for the list given in blocks that end at `cuts`, as the check reads it: up to
// the first block that decides.
Outcome InBlocks(std::string_view list, const std::vector<size_t>& cuts, bool line_feeds_end_lines,
                 JoinerScan::Way way) {
  JoinerScan scan(line_feeds_end_lines, way);
  size_t begin = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(list.size());
  for (const size_t end : ends) {
    // Each block in a buffer of its own, so that nothing outside it can be read unnoticed.
    const std::vector<uint8_t> block(list.begin() + static_cast<std::ptrdiff_t>(begin),
                                     list.begin() + static_cast<std::ptrdiff_t>(end));
    const Outcome outcome = scan.Scan(block);
    if (outcome != Outcome::kNothing) return outcome;
    begin = end;
  }
  return Outcome::kNothing;
}

const char* NameOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kNothing:
      return "nothing";
    case Outcome::kJoiner:
      return "a joiner";
    case Outcome::kEnd:
      return "the end";
  }
  return "?";
}

// Each way of the scan, with line feeds as line ends and without.
void ExpectAsByteByByte(std::string_view list, const std::vector<size_t>& cuts) {
  for (const JoinerScan::Way way : {JoinerScan::Way::kWidest, JoinerScan::Way::kPortable}) {
    for (const bool line_feeds_end_lines : {false, true}) {
      const Outcome expected = ByteByByte(list, line_feeds_end_lines);
      const Outcome scanned = InBlocks(list, cuts, line_feeds_end_lines, way);
      EXPECT_EQ(scanned, expected)
          << "scanned " << NameOf(scanned) << ", expected " << NameOf(expected) << ", the "
          << (way == JoinerScan::Way::kWidest ? "widest" : "portable")
          << " way, line feeds end lines " << line_feeds_end_lines << ", cuts "
          << ::testing::PrintToString(cuts) << ", list "
          << ::testing::PrintToString(std::string(list));
    }
  }
}

// CR LF lines of digits, `length` bytes of them.
std::string Lines(size_t length) {
  std::string lines;
  while (lines.size() < length) lines += "12,0\r\n";
  lines.resize(length);
  return lines;
}

struct BoundaryCase {
  const char* name;
  std::string before;  // the end of one block
  std::string after;   // the start of the next
};

// A pair of bytes across two blocks, at every place of a block against the scan's lanes of 32
// and runs of 64 bytes.
TEST(JoinerScanTest, PairAcrossBlocksAnswersAsByteByByte) {
  const BoundaryCase cases[] = {
      {"carriage return, then a line feed", "\r", "\n"},
      {"a digit, then a line feed", "7", "\n"},
      {"a line feed, then a digit", "\n", "7"},
      {"a carriage return, then 1Ah and a line feed", "\r", "\x1a\n"},
      {"1Ah, then a tab", "\x1a", "\t"},
      {"a tab, then 1Ah", "\t", "\x1a"},
      {"a NUL, then a digit", std::string(1, '\0'), "7"},
      {"a digit, then a NUL", "7", std::string(1, '\0')},
      {"carriage returns, then a line feed", "\r\r", "\n"},
      {"a line feed, then a carriage return and a line feed", "\n", "\r\n"},
      {"a carriage return and a line feed, then a tab", "\r\n", "\t"},
  };
  for (const BoundaryCase& test : cases) {
    SCOPED_TRACE(test.name);
    for (size_t first = 0; first <= 140; ++first) {
      const std::string list = Lines(first) + test.before + test.after + Lines(70);
      ExpectAsByteByByte(list, {first + test.before.size()});
    }
  }
}

// Each rare byte at every offset of a 64-byte window, that window at every start against the
// lanes, in one block and cut just before and just after the byte.
TEST(JoinerScanTest, RareByteAtEveryOffsetAnswersAsByteByByte) {
  const std::string rare[] = {"\t",      std::string(1, '\0'), "\n", "\r\n", "\x1a", "\x1a\t",
                              "\r\x1a\n"};
  for (const std::string& bytes : rare) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    for (size_t start = 0; start < 32; ++start) {
      for (size_t offset = 0; offset < 64; ++offset) {
        std::string list = Lines(start + 64 + 80);
        list.replace(start + offset, bytes.size(), bytes);
        const size_t at = start + offset;
        ExpectAsByteByByte(list, {});
        ExpectAsByteByByte(list, {at});
        ExpectAsByteByByte(list, {at + 1});
        if (at > 0) ExpectAsByteByByte(list, {at - 1, at + 1});
      }
    }
  }
}

// Blocks of every small size, and the first stop found in the block it lies in, not an earlier
// or later one.
TEST(JoinerScanTest, BlocksOfEverySizeAnswerAsByteByByte) {
  for (size_t size = 1; size <= 70; ++size) {
    for (const std::string& tail : {std::string("\n"), std::string("\t"), std::string("\x1a\n")}) {
      const std::string list = Lines(200) + tail + Lines(30);
      std::vector<size_t> cuts;
      for (size_t cut = size; cut < list.size(); cut += size) cuts.push_back(cut);
      ExpectAsByteByByte(list, cuts);
    }
  }
}

TEST(JoinerScanTest, EmptyBlocksChangeNothing) {
  for (const JoinerScan::Way way : {JoinerScan::Way::kWidest, JoinerScan::Way::kPortable}) {
    JoinerScan scan(false, way);
    const std::vector<uint8_t> carriage_return = {'\r'};
    const std::vector<uint8_t> line_feed = {'\n'};
    EXPECT_EQ(scan.Scan(carriage_return), Outcome::kNothing);
    EXPECT_EQ(scan.Scan(std::span<const uint8_t>()), Outcome::kNothing);
    EXPECT_EQ(scan.Scan(line_feed), Outcome::kNothing);
  }
}

// Every byte value, alone after a digit and after a carriage return: only a tab, a NUL, 1Ah and a
// line feed without a carriage return before it stop the scan.
TEST(JoinerScanTest, EveryByteValueAnswersAsByteByByte) {
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    for (const char before : {'7', '\r'}) {
      std::string list = Lines(100);
      list[40] = before;
      list[41] = static_cast<char>(value);
      ExpectAsByteByByte(list, {});
    }
  }
}

}  // namespace
}  // namespace veldrim
