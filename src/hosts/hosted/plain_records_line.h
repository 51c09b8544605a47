#pragma once

#include <cstddef>
#include <cstdint>

#include "hosts/hosted/plain_records.h"

// The decision of one line of the plain-records parse, shared by its forms. Each vector form is
// compiled for its own instruction set, so what it shares with the others has internal linkage
// here and calls no library function: no copy compiled for one set can stand in for another's.
namespace veldrim::plain_line {

inline constexpr uint8_t kSpace = ' ';
inline constexpr uint8_t kComma = ',';
inline constexpr uint8_t kCarriageReturn = '\r';
inline constexpr uint8_t kLineFeed = '\n';
// Ten digits hold any position; an eleventh (a leading zero) leaves the field to the exact reader.
inline constexpr unsigned kLongestField = 10;
inline constexpr uint64_t kLargestPosition = 2147483647;
inline constexpr uint64_t kLargestSecondValue = 32767;
// "1,0" and CR LF.
inline constexpr unsigned kShortestLine = 5;

static inline bool IsDigit(uint8_t byte) { return static_cast<uint8_t>(byte - '0') <= 9; }

// One to ten digits at `cursor`, before `end`, followed there by a byte that is no digit.
static inline bool TakeDigits(const uint8_t*& cursor, const uint8_t* end, uint64_t& value) {
  unsigned count = 0;
  value = 0;
  for (; cursor != end && IsDigit(*cursor); ++cursor) {
    if (++count > kLongestField) return false;
    value = value * 10 + (*cursor - '0');
  }
  return count != 0 && cursor != end;
}

static inline const uint8_t* SkipSpaces(const uint8_t* cursor, const uint8_t* end) {
  while (cursor != end && *cursor == kSpace) ++cursor;
  return cursor;
}

// The line at `line`, byte by byte: the offset of its position and the byte after its CR LF, or
// false when it is not plain or does not end before `end`.
static inline bool DecideLine(const uint8_t* line, const uint8_t* end, uint32_t& offset,
                              const uint8_t*& next) {
  const uint8_t* cursor = SkipSpaces(line, end);
  uint64_t position = 0;
  if (!TakeDigits(cursor, end, position)) return false;
  // Spaces, one comma or both; without them the byte after the digits is no digit, and no second
  // field follows.
  cursor = SkipSpaces(cursor, end);
  if (cursor != end && *cursor == kComma) cursor = SkipSpaces(cursor + 1, end);
  uint64_t second_value = 0;
  if (!TakeDigits(cursor, end, second_value)) return false;
  cursor = SkipSpaces(cursor, end);
  if (end - cursor < 2 || cursor[0] != kCarriageReturn || cursor[1] != kLineFeed) return false;
  if (position == 0 || position > kLargestPosition || second_value > kLargestSecondValue) {
    return false;
  }
  offset = static_cast<uint32_t>(position - 1);
  next = cursor + 2;
  return true;
}

// The lines from `bytes[start]` on, byte by byte.
static inline PlainParse ParseLines(const uint8_t* bytes, size_t size, size_t start, size_t records,
                                    uint32_t* offsets) {
  const uint8_t* line = bytes + start;
  const uint8_t* const end = bytes + size;
  const uint8_t* next = nullptr;
  while (DecideLine(line, end, offsets[records], next)) {
    ++records;
    line = next;
  }
  return PlainParse{records, static_cast<size_t>(line - bytes)};
}

}  // namespace veldrim::plain_line
