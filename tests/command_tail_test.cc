#include "hosts/dos/command_tail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veldrim::testing {
namespace {

using Field = std::array<uint8_t, kCommandTailFieldSize>;

// The field at 80h of the PSP as DOS leaves it: the count, the text, a CR, then `rest` (what an
// earlier, longer tail left there).
Field TailField(std::string_view text, std::string_view rest = "") {
  Field field{};
  field[0] = static_cast<uint8_t>(text.size());
  const std::string bytes = std::string(text) + '\r' + std::string(rest);
  std::copy_n(bytes.begin(), std::min(bytes.size(), field.size() - 1), field.begin() + 1);
  return field;
}

// A field whose count and text are given byte for byte.
Field RawField(uint8_t count, std::string_view bytes) {
  Field field{};
  field[0] = count;
  std::copy_n(bytes.begin(), std::min(bytes.size(), field.size() - 1), field.begin() + 1);
  return field;
}

TEST(CommandTailTest, TellsTheRunTheUsageAndARefusalApart) {
  struct Case {
    const char* what;
    Field field;
    CommandTailRequest request;
  };
  const std::string blanks(126, ' ');
  const Case cases[] = {
      {"empty", TailField(""), CommandTailRequest::kRun},
      {"one space", TailField(" "), CommandTailRequest::kRun},
      {"spaces and tabs", TailField(" \t  \t"), CommandTailRequest::kRun},
      {"as long as it can be, blank", TailField(blanks), CommandTailRequest::kRun},
      {"text past the CR", TailField(" ", "X"), CommandTailRequest::kRun},
      {"text past the count", RawField(1, " X\r"), CommandTailRequest::kRun},
      {"no count", RawField(0, "/?\r"), CommandTailRequest::kRun},
      {"/?", TailField(" /?"), CommandTailRequest::kUsage},
      {"/? without a blank before it", TailField("/?"), CommandTailRequest::kUsage},
      {"/? among blanks", TailField("\t /? \t "), CommandTailRequest::kUsage},
      {"/? ended by the count", RawField(3, " /?X\r"), CommandTailRequest::kUsage},
      {"/? ended by a CR within the count", RawField(9, " /?\r X"), CommandTailRequest::kUsage},
      {"/? and more", TailField(" /? X"), CommandTailRequest::kRefuse},
      {"/? twice", TailField(" /?/?"), CommandTailRequest::kRefuse},
      {"/? and a letter", TailField(" /?x"), CommandTailRequest::kRefuse},
      {"/ alone", TailField(" /"), CommandTailRequest::kRefuse},
      {"? alone", TailField(" ?"), CommandTailRequest::kRefuse},
      {"/ ?", TailField(" / ?"), CommandTailRequest::kRefuse},
      {"-?", TailField(" -?"), CommandTailRequest::kRefuse},
      {"/h", TailField(" /h"), CommandTailRequest::kRefuse},
      {"--dry-run", TailField(" --dry-run"), CommandTailRequest::kRefuse},
      {"a letter", TailField(" X"), CommandTailRequest::kRefuse},
      {"a NUL", TailField(std::string(" \0", 2)), CommandTailRequest::kRefuse},
      {"a word after the blanks", TailField(blanks.substr(1) + "X"), CommandTailRequest::kRefuse},
      // No CR: the count is larger than the field; its last byte still counts.
      {"too large a count, blank", RawField(0xFF, std::string(127, ' ')), CommandTailRequest::kRun},
      {"too large a count, a word at the end", RawField(0xFF, std::string(126, ' ') + "X"),
       CommandTailRequest::kRefuse},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(ReadCommandTail(test.field), test.request) << test.what;
  }
}

// Lines of a DOS text: each ends in CR LF and holds printable ASCII that fits an 80-column screen
// without wrapping (79 characters: an 80th would take the cursor to the next line before the
// CR LF).
std::vector<std::string> DosLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    EXPECT_NE(end, std::string_view::npos) << "no CR LF after: " << text;
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(0, end);
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; }))
        << line;
    lines.emplace_back(line);
    text.remove_prefix(end + 2);
  }
  return lines;
}

TEST(CommandTailTest, UsageIsAFewLinesNamingTheFilesAndSayingThatThereAreNoArguments) {
  const std::vector<std::string> lines = DosLines(kCommandTailUsage);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Usage: VELDRIM");
  const std::string text(kCommandTailUsage);
  EXPECT_NE(text.find("WHITE.DAT"), std::string::npos);
  EXPECT_NE(text.find("DOOM.WAD"), std::string::npos);
  EXPECT_NE(text.find("no arguments"), std::string::npos);
}

TEST(CommandTailTest, RefusalIsOneLine) { EXPECT_EQ(DosLines(kCommandTailRefusal).size(), 1u); }

}  // namespace
}  // namespace veldrim::testing
