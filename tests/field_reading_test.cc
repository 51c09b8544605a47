#include "hosts/command_line/field_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace veldrim {
namespace {

// Each kind of reading is named; a plain decimal number is not.
TEST(ReadingOfTest, NamesEveryReadingButPlainDecimal) {
  const struct {
    std::string_view text;
    std::string reading;
  } cases[] = {
      {"100", ""},
      {" -7", ""},
      {"+007", ""},
      {"12.5", "rounded from 12.5"},
      {"1 2.5", "rounded from 12.5"},  // the blanks that the conversion skips are left out
      {"1E3", "rounded from 1E3"},
      {"7%", "type suffix %"},
      {"7 &", "type suffix &"},
      {"1.5#", "rounded from 1.5, type suffix #"},
      {"&H1F", "&H as a 16-bit number"},
      {"&hffff", "&H as a 16-bit number"},
      {"&H10000", "&H as a 32-bit number"},
      {"&HFFFF&", "&H as a 32-bit number, type suffix &"},
      {"&H-1", "&H as a 32-bit number"},
      {"&H123456789", "&H wider than 32 bits"},
      {"&O17", "&O as a 16-bit number"},
      {"&17", "& as a 16-bit number"},
      {"&H", "&H without digits: reads as 0"},
      {"&H1F%", "&H as a 16-bit number, type suffix %"},
      {"4;0", "ignores \";0\" after the number"},
      {"64h", "ignores \"h\" after the number"},
      {"7% x", "type suffix %, ignores \" x\" after the number"},
      {"&H1Fz", "&H as a 16-bit number, ignores \"z\" after the number"},
      {"position", "no number: reads as 0"},
      {"-", "no number: reads as 0"},
      {"", "empty: reads as 0"},
      {" \t", "blank: reads as 0"},
  };
  for (const auto& test_case : cases) {
    EXPECT_EQ(ReadingOf(test_case.text), test_case.reading) << test_case.text;
  }
}

// What would break a line or a column, and the escape's own backslash, are escaped; the rest
// stands as it is.
TEST(EscapedFieldTest, EscapesControlBytesAndTheBackslash) {
  EXPECT_EQ(EscapedField(std::string("a\tb\rc\nd\\e\x01\x1F\x7F", 12)),
            "a\\tb\\rc\\nd\\\\e\\x01\\x1F\\x7F");
  EXPECT_EQ(EscapedField(std::string("1\0"
                                     "2",
                                     3)),
            "1\\x002");
  EXPECT_EQ(EscapedField("12,5 \xC3\xA9"), "12,5 \xC3\xA9");
}

}  // namespace
}  // namespace veldrim
