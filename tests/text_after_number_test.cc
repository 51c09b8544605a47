#include "hosts/command_line/text_after_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "input/convert_numeric_field.h"

namespace veldrim {
namespace {

struct ReadingCase {
  std::string text;
  std::optional<std::string> position;  // what the field says as a position, or nothing
};

TEST(TextAfterNumberTest, SaysWhatAFieldWithALetterAfterItsNumberReadsAs) {
  const ReadingCase cases[] = {
      {"64h", "64h reads as 64; hexadecimal is written &H64"},
      {"1F", "1F reads as 1; hexadecimal is written &H1F"},
      {"12xyz", "12xyz reads as 12; what follows the number is ignored"},
      {"1e3x", "1e3x reads as 1000; what follows the number is ignored"},
      {"1Ex", "1Ex reads as 1; what follows the number is ignored"},
      {"1.5x", "1.5x reads as 2; what follows the number is ignored"},
      {"5%x", "5%x reads as 5; what follows the number is ignored"},
      {"&H1FZ", "&H1FZ reads as 31; what follows the number is ignored"},
      {"&O7x", "&O7x reads as 7; what follows the number is ignored"},
      {"\t64h", "64h reads as 64; hexadecimal is written &H64"},
      // Each of these reads whole, holds no number, or has no letter after it.
      {"100", std::nullopt},
      {"1E3", std::nullopt},
      {"2D2", std::nullopt},
      {"1E", std::nullopt},
      {"1d", std::nullopt},
      {"5%", std::nullopt},
      {"7&", std::nullopt},
      {"1.5#", std::nullopt},
      {"&H1F", std::nullopt},
      {"&HA0", std::nullopt},
      {"&hff", std::nullopt},
      {"&O17", std::nullopt},
      {"&17", std::nullopt},
      {"&Hxyz", std::nullopt},
      {"abc", std::nullopt},
      {"\"100\"", std::nullopt},
      {"\xEF\xBB\xBF"
       "100",
       std::nullopt},
      {"100;0", std::nullopt},
      {"5-3", std::nullopt},
      {"1.2.3", std::nullopt},
      {"", std::nullopt},
      // A conversion that fails says so itself.
      {"70000%x", std::nullopt},
  };
  for (const ReadingCase& test : cases) {
    EXPECT_EQ(TextAfterNumber(test.text, NumericTarget::kLong), test.position)
        << ::testing::PrintToString(test.text);
  }
  // A position below 1 is explained by the failure at its mark; a second value is not.
  EXPECT_EQ(TextAfterNumber("0x1F", NumericTarget::kLong), std::nullopt);
  EXPECT_EQ(TextAfterNumber("0x1F", NumericTarget::kInteger),
            "0x1F reads as 0; hexadecimal is written &H1F");
  EXPECT_EQ(TextAfterNumber("0FFh", NumericTarget::kInteger),
            "0FFh reads as 0; hexadecimal is written &H0FF");
  // The value is the target's.
  EXPECT_EQ(TextAfterNumber("&HFFFFh", NumericTarget::kInteger),
            "&HFFFFh reads as -1; what follows the number is ignored");
  EXPECT_EQ(TextAfterNumber("70000x", NumericTarget::kInteger), std::nullopt);
}

// What the conversion is said to ignore changes nothing of its result, on fields made of the
// characters that numbers are written with.
TEST(TextAfterNumberTest, IgnoredTextIsWhatTheConversionIgnores) {
  std::mt19937 random(28);
  const std::string alphabet = "0123456789&HhOoEeDd+-.%&!#\t\nxFa;";
  int with_text = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    std::string text(1 + random() % 8, ' ');
    for (char& character : text) character = alphabet[random() % alphabet.size()];
    const std::optional<size_t> ignored = IgnoredTextStart(text);
    if (!ignored) continue;
    ++with_text;
    ASSERT_LT(*ignored, text.size());
    for (const NumericTarget target : {NumericTarget::kLong, NumericTarget::kInteger}) {
      const ConversionResult whole = ConvertNumericField(text, target);
      const ConversionResult number = ConvertNumericField(text.substr(0, *ignored), target);
      EXPECT_EQ(whole.value, number.value) << ::testing::PrintToString(text);
      EXPECT_EQ(whole.error, number.error) << ::testing::PrintToString(text);
    }
  }
  EXPECT_GT(with_text, 1000);
}

}  // namespace
}  // namespace veldrim
