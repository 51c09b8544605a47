#include "input/field_in_place.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace veldrim::in_place {
namespace {

// Bytes laid out as in a file's buffer: the data, its 0, and room to read a word from any byte.
class Buffer {
 public:
  explicit Buffer(const std::string& data) : bytes_(data.begin(), data.end()) {
    bytes_.resize(data.size() + 8, 0);
  }
  const uint8_t* at(size_t index) const { return bytes_.data() + index; }
  const uint8_t* end() const { return at(bytes_.size() - 8); }

 private:
  std::vector<uint8_t> bytes_;
};

// What a byte-by-byte reading gives: the digits from the first byte and their value.
struct Reading {
  int count = 0;
  uint64_t value = 0;
};

Reading ReadByteByByte(const std::array<uint8_t, 8>& bytes) {
  Reading reading;
  while (reading.count < 8 && bytes[reading.count] >= '0' && bytes[reading.count] <= '9') {
    reading.value = reading.value * 10 + (bytes[reading.count] - '0');
    ++reading.count;
  }
  return reading;
}

uint64_t WordOf(const std::array<uint8_t, 8>& bytes) { return LoadEightBytes(bytes.data()); }

TEST(FieldInPlaceTest, WordTakesTheFirstByteLowest) {
  const std::array<uint8_t, 8> bytes = {1, 2, 3, 4, 5, 6, 7, 0x80};
  EXPECT_EQ(WordOf(bytes), uint64_t{0x8007060504030201});
}

// Every byte value right after one to seven digits, and after it bytes that carry when 6 is added,
// which must not change the count.
TEST(FieldInPlaceTest, DigitCountAndValueAgreeWithTheBytes) {
  std::mt19937 random(20261221);
  for (int count = 1; count <= 8; ++count) {
    for (int stop = 0; stop < 256; ++stop) {
      for (const uint8_t after : {uint8_t{'5'}, uint8_t{0xFA}, uint8_t{0xFF}, uint8_t{0}}) {
        std::array<uint8_t, 8> bytes;
        bytes.fill(after);
        for (int index = 0; index < count; ++index) {
          bytes[index] = static_cast<uint8_t>('0' + random() % 10);
        }
        if (count < 8) bytes[count] = static_cast<uint8_t>(stop);
        const Reading expected = ReadByteByByte(bytes);
        const uint64_t word = WordOf(bytes);
        ASSERT_EQ(LeadingDigitCount(word), expected.count) << count << " digits, then " << stop;
        ASSERT_EQ(ValueOfDigits(word, expected.count), expected.value)
            << count << " digits, then " << stop;
      }
    }
  }
}

TEST(FieldInPlaceTest, ValueOfEveryCountOfTheSameDigits) {
  const std::array<uint8_t, 8> bytes = {'9', '8', '7', '6', '5', '4', '3', '2'};
  const uint32_t values[] = {9, 98, 987, 9876, 98765, 987654, 9876543, 98765432};
  for (int count = 1; count <= 8; ++count) {
    EXPECT_EQ(ValueOfDigits(WordOf(bytes), count), values[count - 1]) << count;
  }
  EXPECT_EQ(ValueOfDigits(WordOf({'0', '0', '0', '0', '0', '0', '0', '0'}), 8), 0u);
  EXPECT_EQ(ValueOfDigits(WordOf({'9', '9', '9', '9', '9', '9', '9', '9'}), 8), 99999999u);
}

// One to nine digits are taken, more are not; the byte after them, whatever it is, ends them.
TEST(FieldInPlaceTest, TakesOneToNineDigits) {
  const std::string digits = "123456789012";
  for (size_t count = 0; count <= digits.size(); ++count) {
    for (const char stop : {',', '\r', ' ', '/', ':', '.', 'E', '\0', '\xFF'}) {
      const Buffer buffer(digits.substr(0, count) + stop + "99");
      const std::optional<Digits> taken = TakeDigits(buffer.at(0));
      if (count == 0 || count > 9) {
        EXPECT_FALSE(taken) << count << " digits";
        continue;
      }
      ASSERT_TRUE(taken) << count << " digits";
      EXPECT_EQ(taken->value, std::stoul(digits.substr(0, count))) << count << " digits";
      EXPECT_EQ(taken->end, buffer.at(count)) << count << " digits";
    }
  }
}

TEST(FieldInPlaceTest, DigitsEndAtTheZeroAfterTheData) {
  const Buffer buffer("1234567");
  const std::optional<Digits> taken = TakeDigits(buffer.at(0));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->value, 1234567u);
  EXPECT_EQ(taken->end, buffer.end());
}

struct SeparatorCase {
  std::string data;  // from the byte after the field
  std::optional<size_t> next;
  bool ends_line = false;
};

TEST(FieldInPlaceTest, SeparatorsThatNeedNoDecisionOfTheByteByByteWay) {
  const std::optional<size_t> kNone;
  const SeparatorCase cases[] = {
      {",7", 1},
      {"\r\n7", 2, true},
      {"   ,7", 4},
      {"  \r\n7", 4, true},
      {"  7", 2},
      {"  \n7", 2},
      {"  \t7", 2},
      {std::string("  \0", 3) + "7", 2},
      // A CR whose LF is not in the buffer, spaces up to the end, 1Ah after spaces, and a line
      // feed, NUL or 1Ah right after the field.
      {"\r", kNone},
      {"\r7", kNone},
      {"   ", kNone},
      {"  \x1A", kNone},
      {"\n7", kNone},
      {std::string("\0", 1) + "7", kNone},
      {"\x1A", kNone},
      {"", kNone},
  };
  for (const SeparatorCase& test_case : cases) {
    const Buffer buffer(test_case.data);
    const std::optional<Separator> separator = TakeSeparator(buffer.at(0), buffer.end());
    ASSERT_EQ(separator.has_value(), test_case.next.has_value()) << test_case.data;
    if (!separator) continue;
    EXPECT_EQ(separator->next, buffer.at(*test_case.next)) << test_case.data;
    EXPECT_EQ(separator->ends_line, test_case.ends_line) << test_case.data;
  }
}

}  // namespace
}  // namespace veldrim::in_place
