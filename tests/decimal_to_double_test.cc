/*
 * Checks DecimalToDouble, which turns significand × 10^power_of_ten into the bits of a double and
 * an overflow flag. Broad sweeps send each input through MatchesParser, which writes it out as
 * text and compares the result with std::from_chars. Tables of ties, limits and subnormals hold
 * fixed expected values for the places where rounding is hardest, and a data file adds more
 * through ReadDecimal. Signs are dealt with in the tests, since DecimalToDouble takes an unsigned
 * significand.
 */
#include "input/decimal_to_double.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <system_error>

namespace veldrim {
namespace {

// Positive infinity, sign bit clear. A negative expectation has to lose its sign bit before it is
// compared with this.
constexpr uint64_t kInfinityBits = 0x7FF0000000000000;

uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }

// Zero counts as one digit, because the count starts at 1 and the loop runs from 10 upwards.
int DecimalDigits(uint64_t value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

std::string DecimalText(uint64_t significand, int power_of_ten) {
  return std::to_string(significand) + "e" + std::to_string(power_of_ten);
}

// The bits that the host's correctly rounding parser gives for the text "significand e power";
// kInfinityBits for overflow.
uint64_t ParsedBits(uint64_t significand, int power_of_ten) {
  const std::string text = DecimalText(significand, power_of_ten);
  double value = 0;
  const std::from_chars_result parsed =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // A significand of d digits times 10^p is at least 10^(d-1+p), so d + p > 0 means a value of 1
  // or more, which can be out of range only by overflow. 1e309 gives 1 + 309 = 310, hence
  // infinity; 1e-350 gives -349, hence zero.
  if (parsed.ec == std::errc::result_out_of_range) {
    // The parser leaves the value alone both for overflow and for underflow to zero.
    return DecimalDigits(significand) + power_of_ten > 0 ? kInfinityBits : 0;
  }
  return Bits(value);
}

testing::AssertionResult MatchesParser(uint64_t significand, int power_of_ten) {
  const ExactDecimal result = DecimalToDouble(significand, power_of_ten);
  const uint64_t expected = ParsedBits(significand, power_of_ten);
  // The flag has to agree with the bits in both directions: set for infinity, clear for any finite
  // result.
  if (result.bits == expected && result.overflow == (expected == kInfinityBits)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << DecimalText(significand, power_of_ten) << ": bits " << std::hex << result.bits
         << " overflow " << result.overflow << ", expected bits " << expected;
}

// The fixed seed makes a failure repeatable on the same library. The powers reach past both ends:
// at -346 even a 20-digit significand rounds to zero, and at 314 a significand of 1 already
// overflows.
TEST(DecimalToDoubleTest, RandomSampleMatchesCorrectlyRoundingParser) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> digit_count(1, 18);
  std::uniform_int_distribution<int> power(-346, 314);
  for (int sample = 0; sample < 200000; ++sample) {
    uint64_t significand = 0;
    // One sample in eight is mostly 19 or 20 digits long, lengths that the other branch does not
    // produce.
    if (sample % 8 == 0) {
      significand = random();  // the whole 64-bit range
    } else {
      // Every length of up to 18 digits equally often.
      uint64_t low = 1;
      // For a count of 3 the loop runs twice, low becomes 100 and the range is 100 to 999. At 18
      // digits low * 10 is 10^18, which still fits in 64 bits.
      for (int digit = digit_count(random); digit > 1; --digit) low *= 10;
      significand = std::uniform_int_distribution<uint64_t>(low, low * 10 - 1)(random);
    }
    ASSERT_TRUE(MatchesParser(significand, power(random)));
  }
}

// Each significand passes from zero through the subnormals and normals to overflow as the power
// rises, so each boundary between them is crossed.
TEST(DecimalToDoubleTest, EveryPowerForExtremeSignificands) {
  for (const uint64_t significand :
       {uint64_t{1}, uint64_t{999999999999999999}, std::numeric_limits<uint64_t>::max()}) {
    for (int power = -420; power <= 420; ++power) {
      ASSERT_TRUE(MatchesParser(significand, power));
    }
  }
}

// Halfway between two doubles the even one wins; anything beyond halfway decides the other way.
TEST(DecimalToDoubleTest, TiesGoToEvenAndNearTiesDoNot) {
  struct Case {
    uint64_t significand;
    int power_of_ten;
    double expected;
  };
  // From 2^53 on, doubles lie 2 apart. 2^53 + 1 is halfway between 2^53 and 2^53 + 2 and goes down
  // to the even fraction; 2^53 + 3 goes up to 2^53 + 4 for the same reason. The rows with a
  // negative power put the tie in the decimal fraction.
  const Case cases[] = {
      {9007199254740993, 0, 0x1p53},               // 2^53 + 1
      {9007199254740995, 0, 0x1p53 + 4},           // 2^53 + 3
      {576460752303423552, 0, 0x1p59},             // (2^53 + 1) × 2^6
      {45035996273704965, -1, 0x1p52},             // 2^52 + 0.5
      {45035996273704975, -1, 0x1p52 + 2},         // 2^52 + 1.5
      {225179981368524825, -2, 0x1p51},            // 2^51 + 0.25
      {922337205, 10, 9007199267578124.0 * 1024},  // an odd 54-bit number × 2^10
      {900719925474099301, -2, 0x1p53 + 2},        // just above 2^53 + 1
      {900719925474099299, -2, 0x1p53},            // just below 2^53 + 1
      {25, -1, 2.5},
  };
  for (const Case& tie : cases) {
    const ExactDecimal result = DecimalToDouble(tie.significand, tie.power_of_ten);
    EXPECT_EQ(result.bits, Bits(tie.expected)) << DecimalText(tie.significand, tie.power_of_ten);
    EXPECT_FALSE(result.overflow);
    // Together with the check of the fixed value, this shows that the host's parser agrees with
    // the table too.
    EXPECT_TRUE(MatchesParser(tie.significand, tie.power_of_ten));
  }
}

// 2^1024 - 2^970 = 1.7976931348623158079...e308 is the first value that rounds to infinity. It
// has no form with a significand below 2^64, so its two neighbours of 18 digits stand for it.
TEST(DecimalToDoubleTest, OverflowThreshold) {
  const double largest = std::numeric_limits<double>::max();
  EXPECT_EQ(DecimalToDouble(179769313486231570, 291).bits, Bits(largest));
  // Greater than the largest double, 1.79769313486231570...e308, but short of the rounding
  // threshold, so it comes down to that double without overflow.
  const ExactDecimal below = DecimalToDouble(179769313486231580, 291);
  EXPECT_EQ(below.bits, Bits(largest));
  EXPECT_FALSE(below.overflow);
  // The later rows overflow by the power alone, by the largest significand (about 1.8447e308), and
  // by a power far outside the range of a double.
  for (const auto& [significand, power] : {std::pair<uint64_t, int>{179769313486231581, 291},
                                           {1, 309},
                                           {std::numeric_limits<uint64_t>::max(), 289},
                                           {1, 100000}}) {
    const ExactDecimal above = DecimalToDouble(significand, power);
    EXPECT_TRUE(above.overflow) << DecimalText(significand, power);
    EXPECT_EQ(above.bits, kInfinityBits);
  }
}

TEST(DecimalToDoubleTest, SmallestNormalsAndSubnormals) {
  struct Case {
    uint64_t significand;
    int power_of_ten;
    uint64_t expected_bits;
  };
  // Subnormals are multiples of 2^-1074, about 4.94e-324, and their bits are the multiple itself.
  // 7e-324 is 1.42 steps and gives 1; 8e-324 is 1.62 steps and gives 2. Zero has to stay zero even
  // with a power of 400.
  const Case cases[] = {
      {22250738585072014, -324, 0x0010000000000000},  // the smallest normal, 2^-1022
      {22250738585072012, -324, 0x0010000000000000},
      {22250738585072011, -324, 0x000FFFFFFFFFFFFF},  // the largest subnormal
      {22250738585072009, -324, 0x000FFFFFFFFFFFFF},
      {49406564584124654, -340, 0x0000000000000001},  // the smallest subnormal, 2^-1074
      {24703282292062328, -340, 0x0000000000000001},  // just above half of it
      {24703282292062327, -340, 0},                   // just below half of it
      {7, -324, 0x0000000000000001},
      {8, -324, 0x0000000000000002},
      {1, -310, 0x000012688B70E62B},
      {1, -350, 0},
      {0, 400, 0},
  };
  for (const Case& small : cases) {
    const ExactDecimal result = DecimalToDouble(small.significand, small.power_of_ten);
    EXPECT_EQ(result.bits, small.expected_bits)
        << DecimalText(small.significand, small.power_of_ten);
    EXPECT_FALSE(result.overflow);
    EXPECT_TRUE(MatchesParser(small.significand, small.power_of_ten));
  }
}

// Reads a decimal text such as "1.25e-7" into significand × 10^power_of_ten, trailing zeros
// moved into the power. False when the text is not of that form or has more than 18 significant
// digits.
bool ReadDecimal(const std::string& text, uint64_t& significand, int& power_of_ten,
                 bool& negative) {
  size_t position = 0;
  negative = position < text.size() && text[position] == '-';
  if (position < text.size() && (text[position] == '-' || text[position] == '+')) ++position;
  significand = 0;
  power_of_ten = 0;
  int digits = 0;
  // Zeros wait here until a nonzero digit shows that they lie inside the number. "1.2500e-7"
  // leaves significand 125 and power -4 with two zeros pending; adding them gives -2, and the
  // exponent makes it -9.
  int pending_zeros = 0;
  bool seen_point = false;
  bool seen_digit = false;
  for (; position < text.size(); ++position) {
    const char character = text[position];
    if (character == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (character < '0' || character > '9') break;
    seen_digit = true;
    // Leading zeros after the point count here as well, so "0.05" becomes 5 with power -2.
    if (seen_point) --power_of_ten;
    if (character == '0') {
      if (digits > 0) ++pending_zeros;
      continue;
    }
    digits += pending_zeros + 1;
    // Tested before the significand grows: 18 digits stay below 10^18, so the multiplications
    // cannot overflow.
    if (digits > 18) return false;
    for (; pending_zeros > 0; --pending_zeros) significand *= 10;
    significand = significand * 10 + static_cast<uint64_t>(character - '0');
  }
  power_of_ten += pending_zeros;
  if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
    ++position;
    const bool negative_exponent = position < text.size() && text[position] == '-';
    // std::from_chars does not accept a leading plus, so the sign is stepped over here and applied
    // afterwards.
    if (position < text.size() && (text[position] == '-' || text[position] == '+')) ++position;
    int exponent = 0;
    const std::from_chars_result parsed =
        std::from_chars(text.data() + position, text.data() + text.size(), exponent);
    if (parsed.ec != std::errc{}) return false;
    position = static_cast<size_t>(parsed.ptr - text.data());
    power_of_ten += negative_exponent ? -exponent : exponent;
  }
  // Text without a digit, such as ".", and text with characters left over, such as "1e5x", are
  // refused.
  return seen_digit && position == text.size();
}

// Hard cases collected from other parsers' test suites (tests/data, with their license).
TEST(DecimalToDoubleTest, CollectedHardCases) {
  const std::string path = std::string(VELDRIM_TEST_DATA_DIRECTORY) + "/decimal-doubles.txt";
  std::ifstream file(path);
  ASSERT_TRUE(file) << "cannot read " << path;
  std::string hex;
  std::string text;
  int count = 0;
  // Each record is two fields parted by white space: the expected bits in hex, without a 0x
  // prefix, and the decimal text.
  while (file >> hex >> text) {
    uint64_t expected = 0;
    ASSERT_EQ(std::from_chars(hex.data(), hex.data() + hex.size(), expected, 16).ec, std::errc{})
        << hex;
    uint64_t significand = 0;
    int power_of_ten = 0;
    bool negative = false;
    ASSERT_TRUE(ReadDecimal(text, significand, power_of_ten, negative)) << text;
    const ExactDecimal result = DecimalToDouble(significand, power_of_ten);
    const uint64_t sign = negative ? uint64_t{1} << 63 : 0;
    ASSERT_EQ(result.bits | sign, expected) << text;
    // Clearing the sign bit lets negative infinity count as overflow too.
    ASSERT_EQ(result.overflow, (expected & ~(uint64_t{1} << 63)) == kInfinityBits) << text;
    ++count;
  }
  // An empty or cut-off file would end the loop early and pass without this check.
  EXPECT_GT(count, 10000);
}

}  // namespace
}  // namespace veldrim
