#include "input/convert_numeric_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error_numbers.h"

namespace veldrim {
namespace {

struct Outcome {
  int32_t value = 0;
  RunError error = RunError::kNone;
};

Outcome Is(int32_t value) { return {value, RunError::kNone}; }
const Outcome kOverflows = {0, RunError::kOverflow};
const Outcome kMismatches = {0, RunError::kTypeMismatch};

// A field text and what it gives as a position and as a second value.
struct Row {
  std::string text;
  Outcome position;
  Outcome second_value;
};

// The same outcome for both targets.
Row Both(std::string text, Outcome outcome) { return {std::move(text), outcome, outcome}; }

std::string Visible(std::string_view text) {
  std::string shown;
  for (const char character : text.substr(0, 40)) {
    if (character == '\t') {
      shown += "<TAB>";
    } else if (character == '\n') {
      shown += "<LF>";
    } else if (character == '\r') {
      shown += "<CR>";
    } else {
      shown += character;
    }
  }
  if (text.size() > 40) shown += "... (" + std::to_string(text.size()) + " characters)";
  return "\"" + shown + "\"";
}

void ExpectOutcome(std::string_view text, NumericTarget target, Outcome expected) {
  const ConversionResult result = ConvertNumericField(text, target);
  const char* target_name = target == NumericTarget::kLong ? "position" : "second value";
  EXPECT_EQ(result.error, expected.error) << Visible(text) << " as " << target_name;
  if (expected.error == RunError::kNone && result.error == RunError::kNone) {
    EXPECT_EQ(result.value, expected.value) << Visible(text) << " as " << target_name;
  }
}

void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    ExpectOutcome(row.text, NumericTarget::kLong, row.position);
    ExpectOutcome(row.text, NumericTarget::kInteger, row.second_value);
  }
}

TEST(ConvertNumericFieldTest, FieldTextsForBothTargets) {
  ExpectRows({
      Both("100", Is(100)),
      Both("+7", Is(7)),
      Both("-1", Is(-1)),
      Both("", Is(0)),
      Both("abc", Is(0)),
      Both("12abc", Is(12)),
      Both("0x1F", Is(0)),
      Both("5-3", Is(5)),
      Both("-", Is(0)),
      Both("--5", Is(0)),
      Both("1.5", Is(2)),
      Both("2.5", Is(2)),
      Both("2.50000000000000001", Is(2)),
      Both("3.5", Is(4)),
      Both("-2.5", Is(-2)),
      Both(".5", Is(0)),
      Both("1.2.3", Is(1)),
      Both("1e3", Is(1000)),
      Both("2D2", Is(200)),
      Both("1E", Is(1)),
      Both("1E-400", Is(0)),
      Both("1E400", kOverflows),
      Both("32767", Is(32767)),
      {"32768", Is(32768), kOverflows},
      Both("-32768", Is(-32768)),
      {"32767.5", Is(32768), kOverflows},
      Both("-32768.5", Is(-32768)),
      {"2147483647", Is(2147483647), kOverflows},
      {"-2147483648", Is(-2147483647 - 1), kOverflows},
      Both("2147483648", kOverflows),
      {"2147483646.5", Is(2147483646), kOverflows},
      Both("2147483647.5", kOverflows),
      Both("&H1F", Is(31)),
      Both("&h1f", Is(31)),
      Both("&O17", Is(15)),
      Both("&17", Is(15)),
      Both("&HFFFF", Is(-1)),
      Both("&H8000", Is(-32768)),
      {"&HFFFF&", Is(65535), kOverflows},
      {"&H10000", Is(65536), kOverflows},
      {"&H80000000", Is(-2147483647 - 1), kOverflows},
      Both("&HFFFFFFFF", Is(-1)),
      Both("&H123456789", kOverflows),
      Both("&H", Is(0)),
      Both("&O8", Is(0)),
      Both("&H80000000&", kMismatches),
      Both("5%", Is(5)),
      Both("70000%", kMismatches),
      Both("1.5%", kMismatches),
      Both("1.5&", kMismatches),
      {"70000&", Is(70000), kOverflows},
      Both("1.5#", Is(2)),
      Both("1.5!", Is(2)),
      Both("-&H10", kMismatches),
      Both("1\t2", Is(12)),
      Both("5\n200", Is(5200)),
      Both(std::string(255, '0') + "7", Is(0)),
  });
}

// The real reading is one double, rounded once from the exact decimal value; the integer is then
// rounded from that double. Near a tie these two steps decide the result.
TEST(ConvertNumericFieldTest, RealReadingRoundsToDoubleThenToNearestEven) {
  ExpectRows({
      // Half a double step above 2.5 is 2.22e-16, above 0.5 it is 5.55e-17.
      Both("2.5000000000000002", Is(2)),
      Both("2.5000000000000003", Is(3)),
      Both("-2.5000000000000003", Is(-3)),
      Both("0.50000000000000005", Is(0)),
      Both("0.50000000000000006", Is(1)),
      // Just below 1.5 the double 1.5 is nearer than its lower neighbour, and 1.5 goes to 2.
      Both("1.4999999999999999", Is(2)),
      Both("1.4999999999999998", Is(1)),
      Both("4.5", Is(4)),
      Both("5.5", Is(6)),
      Both("-0.5", Is(0)),
      Both("-1.5", Is(-2)),
      // Digits after the 18th significant one are dropped; they would lift these values above the
      // halfway point to the next double.
      Both("2.500000000000000222045", Is(2)),
      Both("2.50000000000000022", Is(2)),
      Both("2.50000000000000023", Is(3)),
      Both("0.5000000000000000556", Is(0)),
      Both("1234567890123456789", kOverflows),
      // A second decimal point ends the number.
      Both("2.5.1", Is(2)),
      Both("0000000000000000000000000000000000000000002.5", Is(2)),
      // Around 2^31 a double step is 4.8e-7.
      {"-2147483648.5000001", Is(-2147483647 - 1), kOverflows},
      Both("-2147483648.5000003", kOverflows),
      // 1E-7 below 2147483647.5 the double is 2147483647.5 itself, which goes to 2147483648.
      Both("2147483647.4999999", kOverflows),
      {"2147483647.4999997", Is(2147483647), kOverflows},
      {"2147483646.5000001", Is(2147483646), kOverflows},
      {"32767.49", Is(32767), Is(32767)},
      {"-32768.500001", Is(-32769), kOverflows},
      {"1E9", Is(1000000000), kOverflows},
      Both("1.7976931348623157E308", kOverflows),
      Both("4.9E-324", Is(0)),
      // Subnormal, below one and far above every target: the magnitudes where a double's bits
      // are cut into the integer and the fraction differently.
      Both("2.2E-308", Is(0)),
      Both("-1E-310", Is(0)),
      Both("0.99999999999999994", Is(1)),
      Both("-0.49999999999999997", Is(0)),
      Both("4294967295.5", kOverflows),
      Both("-4294967296.0", kOverflows),
      Both("4503599627370496.5", kOverflows),
      Both("9007199254740993", kOverflows),
      Both("1E19", kOverflows),
      {"-2147483648#", Is(-2147483647 - 1), kOverflows},
      Both("&HFFFFFFFF#", Is(-1)),
  });
}

TEST(ConvertNumericFieldTest, ExponentsAndTheirLimits) {
  ExpectRows({
      Both("1d2", Is(100)),
      Both("1E+2", Is(100)),
      Both("15E-1", Is(2)),
      Both("1E-2", Is(0)),
      Both("1E+", Is(1)),
      Both("1E-", Is(1)),
      Both("1E2+3", Is(100)),
      Both("1+2", Is(1)),
      // An exponent letter makes a floating form even without digits.
      Both("1E%", kMismatches),
      Both("1E&", kMismatches),
      Both("E5", Is(0)),
      Both("E5%", kMismatches),
      // The exponent saturates instead of wrapping around.
      Both("1E65537", kOverflows),
      Both("1E4294967297", kOverflows),
      Both("1E-65536", Is(0)),
      Both("1E-99999999999", Is(0)),
      Both("0E400", Is(0)),
      Both("-0.000E99999", Is(0)),
      // The digits before the point and the zeros after it move the power of ten.
      Both("1" + std::string(230, '0') + "E-230", Is(1)),
      Both("0." + std::string(240, '0') + "5E241", Is(5)),
      Both("." + std::string(200, '0') + "12345E204", Is(1234)),
      Both("0." + std::string(240, '0') + "1E-32767", Is(0)),
      Both(std::string(240, '9') + "E-32767", Is(0)),
  });
}

TEST(ConvertNumericFieldTest, IntegerReadingRangeEdges) {
  ExpectRows({
      {"-32769", Is(-32769), kOverflows},
      Both("4294967295", kOverflows),
      Both("4294967296", kOverflows),
      // Neither wrapped around nor negated modulo 2^32 into a fitting value.
      Both("4294967297", kOverflows),
      Both("-4294967295", kOverflows),
      Both("-2147483649", kOverflows),
      Both("99999999999999999999999999", kOverflows),
      Both("-0", Is(0)),
      Both("00000000000000000000000000000000000000000042", Is(42)),
  });
}

TEST(ConvertNumericFieldTest, BlanksAreSkippedInsideDecimalNumbersOnly) {
  ExpectRows({
      Both(" \t\n 42", Is(42)),
      Both("- 5", Is(-5)),
      Both("+\r\t7", Is(7)),
      Both("\r7", Is(7)),
      Both("2 5 . 5", Is(26)),
      Both("1 E 3", Is(1000)),
      Both("1E - 2", Is(0)),
      Both("1E2 1", kOverflows),
      Both("1 .\r\n5", Is(2)),
      Both("5 %", Is(5)),
      Both("70000 \t%", kMismatches),
      Both("1.5 &", kMismatches),
      Both("1.5\r#", Is(2)),
      // A carriage return is not skipped before the number starts, so the "&" is a type suffix.
      Both("\r&H10", kMismatches),
      Both(" \t\n&H10", Is(16)),
      // No blank is skipped in hexadecimal and octal numbers.
      Both("&H 1F", Is(0)),
      Both("&H1 F", Is(1)),
      Both("& 17", Is(0)),
      Both("&H1F %", Is(31)),
      {"&HFFFF &", Is(-1), Is(-1)},
  });
}

TEST(ConvertNumericFieldTest, TypeSuffixes) {
  ExpectRows({
      Both("5&", Is(5)),
      Both("5#", Is(5)),
      Both("-5!", Is(-5)),
      Both("32767%", Is(32767)),
      Both("32768%", kMismatches),
      Both("-32768%", Is(-32768)),
      Both("-32769%", kMismatches),
      {"2147483647&", Is(2147483647), kOverflows},
      {"-2147483648&", Is(-2147483647 - 1), kOverflows},
      Both("2147483648&", kMismatches),
      {"70000#", Is(70000), kOverflows},
      Both("1E2#", Is(100)),
      Both("1E2&", kMismatches),
      Both("%", kMismatches),
      Both("-%", kMismatches),
      Both("#", Is(0)),
      Both("5&%", Is(5)),
      Both("5$", Is(5)),
      Both("&HFFFF%", Is(-1)),
      Both("&HFFFF#", Is(-1)),
      {"&H8000&", Is(32768), kOverflows},
      Both("&H10000%", kMismatches),
      Both("&H123456789#", kOverflows),
      Both("&H123456789%", kMismatches),
      Both("&H123456789&", kMismatches),
      Both("&", Is(0)),
      Both("&&", kMismatches),
      Both("&H%", kMismatches),
  });
}

TEST(ConvertNumericFieldTest, HexadecimalAndOctalNumbers) {
  ExpectRows({
      Both("&o777", Is(511)),
      Both("&777", Is(511)),
      Both("&HfF", Is(255)),
      Both("&H-10", Is(-16)),
      Both("&H+10", Is(16)),
      Both("&H-8000", Is(-32768)),
      {"&H-8001", Is(-32769), kOverflows},
      {"&H7FFFFFFF", Is(2147483647), kOverflows},
      {"&H-80000000", Is(-2147483647 - 1), kOverflows},
      {"&H-80000000&", Is(-2147483647 - 1), kOverflows},
      // Out of signed range with a minus sign: both readings are the 32-bit pattern, here 1.
      Both("&H-FFFFFFFF", Is(1)),
      Both("&H000000000000000000000001", Is(1)),
      Both("&O37777777777", Is(-1)),
      Both("&O40000000000", kOverflows),
      Both("&H1G", Is(1)),
      Both("&O18", Is(1)),
      Both("&8", Is(0)),
      Both("&H-", Is(0)),
  });
}

// The window counts 255 characters from the first one that may belong to the number.
TEST(ConvertNumericFieldTest, ConversionWindow) {
  const std::string zeros_254(254, '0');
  ExpectRows({
      Both(zeros_254 + "7", Is(7)),
      Both(std::string(300, ' ') + "7", Is(7)),
      Both(std::string(252, '0') + "3.5", Is(4)),
      Both(std::string(253, '0') + "3.5", Is(3)),
      Both("70000" + std::string(249, ' ') + "%", kMismatches),
      {"70000" + std::string(250, ' ') + "%", Is(70000), kOverflows},
      Both("1" + std::string(253, ' ') + "E3", Is(1)),
      // For hexadecimal and octal numbers the window starts after the radix prefix.
      Both("&H" + zeros_254 + "1", Is(1)),
      Both("&H" + zeros_254 + "1F", Is(1)),
      Both("&H" + std::string(255, '0') + "1", Is(0)),
      Both("&" + zeros_254 + "17", Is(1)),
      {"&H" + std::string(250, '0') + "FFFF&", Is(65535), kOverflows},
      {"&H" + std::string(251, '0') + "FFFF&", Is(-1), Is(-1)},
  });
}

// The short way for plain integers must give what the full rules give, at the edges of both
// targets and of the digit count where it hands over.
TEST(ConvertNumericFieldTest, PlainIntegersAgreeWithTheFullRules) {
  std::vector<std::string> texts = {
      "0",           "-0",         "+0",         "007",        "32767",       "32768",
      "-32768",      "-32769",     "65535",      "2147483647", "2147483648",  "-2147483648",
      "-2147483649", "4294967295", "4294967296", "9999999999", "10000000000", "00000000001",
      "-",           "+",          "",           "12a",        "1-",          "--1"};
  std::mt19937_64 random(20261220);
  for (int count = 0; count < 20000; ++count) {
    std::string text = (random() % 4 == 0) ? "-" : "";
    const int digits = 1 + static_cast<int>(random() % 11);
    for (int index = 0; index < digits; ++index) text += static_cast<char>('0' + random() % 10);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    for (NumericTarget target : {NumericTarget::kLong, NumericTarget::kInteger}) {
      const ConversionResult fast = ConvertNumericField(text, target);
      const ConversionResult full = ConvertNumericFieldByAllRules(text, target);
      ASSERT_EQ(fast.error, full.error) << text;
      ASSERT_EQ(fast.value, full.value) << text;
    }
  }
}

}  // namespace
}  // namespace veldrim
