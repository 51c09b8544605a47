#pragma once

#include <bit>
#include <cstdint>
#include <optional>

// Reading a field of the position list where it lies, in the buffer of its file: the reader's
// fast way, which must decide exactly as its byte-by-byte way does, and leaves every field that
// needs a decision of that way to it.
//
// A file's buffer holds a 0 after its data and room to read eight bytes from any byte before that
// 0 (FileEntry). The 0 is no space, digit or separator, so it ends every scan here without a bound
// check at each byte.
namespace veldrim::in_place {

inline constexpr uint8_t kSpace = ' ';
inline constexpr uint8_t kComma = ',';
inline constexpr uint8_t kCarriageReturn = '\r';
inline constexpr uint8_t kLineFeed = '\n';
// Ctrl-Z: the end of the data in a disk file.
inline constexpr uint8_t kSubstitute = 0x1A;

inline bool IsDigit(uint8_t byte) { return uint32_t{byte} - '0' <= 9; }

inline constexpr uint64_t kEachByte = 0x0101010101010101;

// Eight bytes as one word, the first in its lowest byte, whatever the machine's byte order.
inline uint64_t LoadEightBytes(const uint8_t* bytes) {
  return uint64_t{bytes[0]} | uint64_t{bytes[1]} << 8 | uint64_t{bytes[2]} << 16 |
         uint64_t{bytes[3]} << 24 | uint64_t{bytes[4]} << 32 | uint64_t{bytes[5]} << 40 |
         uint64_t{bytes[6]} << 48 | uint64_t{bytes[7]} << 56;
}

// How many of the word's bytes, from the lowest, are digits before the first that is none.
// REQUIRES: the lowest byte is a digit.
inline int LeadingDigitCount(uint64_t word) {
  // A digit's high half is 3 and stays 3 when 6 is added. Only a byte that is no digit can carry
  // into the next one, which comes after the first that is no digit.
  constexpr uint64_t kHighHalves = kEachByte * 0xF0;
  constexpr uint64_t kThrees = kEachByte * 0x30;
  const uint64_t not_digits =
      ((word & kHighHalves) ^ kThrees) | (((word + kEachByte * 6) & kHighHalves) ^ kThrees);
  // Without the first byte, known to be a digit, and with a bit above the other seven, a word of
  // eight digits needs no test of its own.
  return std::countr_zero((not_digits >> 8) | (uint64_t{1} << 56)) / 8 + 1;
}

// The number that the word's lowest `count` bytes, all digits, write, the lowest byte the most
// significant digit.
// REQUIRES: 1 <= count <= 8.
inline uint32_t ValueOfDigits(uint64_t word, int count) {
  // Moved to the top of the word, with zeros below them that read as leading zeros, the digits
  // are joined in pairs, fours and eights.
  uint64_t digits = (word - kEachByte * '0') << (8 * (8 - count));
  digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FF;
  digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFF;
  return static_cast<uint32_t>((digits * 10000 + (digits >> 32)) & 0xFFFFFFFF);
}

// A run of digits and its value.
struct Digits {
  uint32_t value = 0;
  const uint8_t* end = nullptr;  // the first byte after them
};

// One to nine digits at `digits`; nothing when there is none or there are more than nine, which
// may not fit 32 bits. Eight are taken at once as one 64-bit word: two registers on a 32-bit
// machine, where this takes more instructions but gives the same value.
// REQUIRES: a byte that is no digit follows the digits, and eight bytes can be read from any byte
// before it.
inline std::optional<Digits> TakeDigits(const uint8_t* digits) {
  if (!IsDigit(digits[0])) return std::nullopt;
  // A single digit, as most second values are, needs no word.
  if (!IsDigit(digits[1])) return Digits{uint32_t{digits[0]} - '0', digits + 1};
  const uint64_t word = LoadEightBytes(digits);
  const int count = LeadingDigitCount(word);
  Digits taken{ValueOfDigits(word, count), digits + count};
  // Only after eight digits can another follow.
  if (IsDigit(*taken.end)) {
    taken.value = taken.value * 10 + (uint32_t{*taken.end} - '0');
    ++taken.end;
    if (IsDigit(*taken.end)) return std::nullopt;
  }
  return taken;
}

// Where a separator ends.
struct Separator {
  const uint8_t* next = nullptr;  // the first byte after it
  bool ends_line = false;         // it holds a CR LF
};

// The separator after a field that ends at `field_end`, when it lies before `end` and needs no
// decision of the byte-by-byte way: a comma, a CR LF, or spaces and then a comma, a CR LF or the
// start of the next field. A line feed, NUL or 1Ah right after the field, a CR without its LF in
// the buffer, and 1Ah or the end after the spaces, are such decisions.
// REQUIRES: `end` holds a 0.
inline std::optional<Separator> TakeSeparator(const uint8_t* field_end, const uint8_t* end) {
  const uint8_t* cursor = field_end;
  if (*cursor == kSpace) {
    do {
      ++cursor;
    } while (*cursor == kSpace);
    if (cursor == end || *cursor == kSubstitute) return std::nullopt;
    if (*cursor != kComma && *cursor != kCarriageReturn) return Separator{cursor, false};
  }
  if (*cursor == kComma) return Separator{cursor + 1, false};
  if (*cursor == kCarriageReturn && cursor[1] == kLineFeed) return Separator{cursor + 2, true};
  return std::nullopt;
}

}  // namespace veldrim::in_place
