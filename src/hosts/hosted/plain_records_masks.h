#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "hosts/hosted/plain_records.h"
#include "hosts/hosted/plain_records_line.h"

// The vector forms' way through the list: each 64 bytes classified at once into masks, one bit a
// byte (the lowest the first), and each line decided from the masks, its two numbers converted
// together in the two halves of one AVX2 register. Both forms' sources are compiled for AVX2.
// Internal linkage, as in plain_records_line.h.
namespace veldrim::plain_masks {

// What a form's classifier gives for 64 bytes.
struct ByteClasses {
  uint64_t digits = 0;
  uint64_t spaces = 0;
  uint64_t commas = 0;
  uint64_t carriage_returns = 0;
  uint64_t line_feeds = 0;
};

// What a line is decided by, for each byte.
struct LineMasks {
  // Neither a digit, space nor comma, nor a CR followed by a LF, nor a LF after a CR.
  uint64_t wrong = 0;
  uint64_t field_starts = 0;  // a digit after a byte that is none
  uint64_t field_ends = 0;    // a digit before a byte that is none
  uint64_t commas = 0;
};

inline constexpr size_t kBlock = 64;

// REQUIRES: `before_*` are the last byte's bits of the 64 bytes before (0 at the start of the
// bytes), `after_*` the first byte's of the 64 after.
static inline LineMasks MasksOf(const ByteClasses& classes, uint64_t before_digit,
                                uint64_t before_carriage_return, uint64_t after_digit,
                                uint64_t after_line_feed) {
  const uint64_t digits = classes.digits;
  const uint64_t returns = classes.carriage_returns;
  const uint64_t feeds = classes.line_feeds;
  const uint64_t other = ~(digits | classes.spaces | classes.commas | returns | feeds);
  const uint64_t lone_returns = returns & ~((feeds >> 1) | (after_line_feed << 63));
  const uint64_t lone_feeds = feeds & ~((returns << 1) | before_carriage_return);
  return LineMasks{other | lone_returns | lone_feeds, digits & ~((digits << 1) | before_digit),
                   digits & ~((digits >> 1) | (after_digit << 63)), classes.commas};
}

// The 64 bytes' bits from `shift` on, as if classified from there.
// REQUIRES: 1 <= shift <= 63.
static inline uint64_t FromShift(uint64_t low, uint64_t high, unsigned shift) {
  return (low >> shift) | (high << (kBlock - shift));
}

static inline LineMasks Window(const LineMasks& low, const LineMasks& high, unsigned shift) {
  return LineMasks{FromShift(low.wrong, high.wrong, shift),
                   FromShift(low.field_starts, high.field_starts, shift),
                   FromShift(low.field_ends, high.field_ends, shift),
                   FromShift(low.commas, high.commas, shift)};
}

// Moves `count` digits to the top of 16 bytes, zeros before them: the digits' control of a
// shuffle, from `count` bytes on.
alignas(32) static constexpr uint8_t kRightAlign[32] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15};

static inline __m128i Load16(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The value of 16 digit values (the lowest byte the most significant) in 32 bits each, the high
// eight's below the low eight's.
static inline uint64_t JoinHalves(__m128i halves) {
  const auto word = static_cast<uint64_t>(_mm_cvtsi128_si64(halves));
  return (word & 0xFFFFFFFF) * 100000000 + (word >> 32);
}

struct TwoValues {
  uint64_t first;
  uint64_t second;
};

// The numbers of two fields of 1 to 10 digits at once, one in each half.
// REQUIRES: 16 bytes readable at each field.
static inline TwoValues ValuesOf(const uint8_t* first, unsigned first_length, const uint8_t* second,
                                 unsigned second_length) {
  // Each field's digits to the top of its half, zeros before them; then each digit's value, its
  // low four bits, looked up.
  const __m256i control =
      _mm256_set_m128i(Load16(kRightAlign + second_length), Load16(kRightAlign + first_length));
  __m256i digits = _mm256_shuffle_epi8(_mm256_set_m128i(Load16(second), Load16(first)), control);
  digits =
      _mm256_shuffle_epi8(_mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0,
                                           1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                          digits);
  // Pairs, fours, eights.
  __m256i joined = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
  joined = _mm256_madd_epi16(joined, _mm256_set1_epi32(0x00010064));
  joined = _mm256_packus_epi32(joined, joined);
  joined = _mm256_madd_epi16(joined, _mm256_set1_epi32(0x00012710));
  return TwoValues{JoinHalves(_mm256_castsi256_si128(joined)),
                   JoinHalves(_mm256_extracti128_si256(joined, 1))};
}

// The line from bit `start` to its line feed at bit `line_feed` of the masks, whose bit 0 is the
// byte at `bytes`: its offset when it is plain.
// REQUIRES: start <= line_feed <= 63; 80 bytes readable at `bytes`.
static inline bool DecideLine(const uint8_t* bytes, const LineMasks& masks, unsigned start,
                              unsigned line_feed, uint32_t& offset) {
  // Bits start to line_feed; at bit 63 the first term wraps to 0, as it should.
  const uint64_t line = (uint64_t{2} << line_feed) - (uint64_t{1} << start);
  if ((masks.wrong & line) != 0) return false;
  const uint64_t starts = masks.field_starts & line;
  if (__builtin_popcountll(starts) != 2) return false;
  const uint64_t ends = masks.field_ends & line;
  const auto first = static_cast<unsigned>(__builtin_ctzll(starts));
  const auto second = static_cast<unsigned>(__builtin_ctzll(starts & (starts - 1)));
  const auto first_end = static_cast<unsigned>(__builtin_ctzll(ends));
  const auto second_end = static_cast<unsigned>(__builtin_ctzll(ends & (ends - 1)));
  // At most one comma, between the fields; spaces anywhere else.
  const uint64_t commas = masks.commas & line;
  const uint64_t between = (uint64_t{1} << second) - (uint64_t{2} << first_end);
  const unsigned first_length = first_end - first + 1;
  const unsigned second_length = second_end - second + 1;
  if (((commas & ~between) | (commas & (commas - 1))) != 0 ||
      first_length > plain_line::kLongestField || second_length > plain_line::kLongestField) {
    return false;
  }
  const TwoValues values = ValuesOf(bytes + first, first_length, bytes + second, second_length);
  if (values.first == 0 || values.first > plain_line::kLargestPosition ||
      values.second > plain_line::kLargestSecondValue) {
    return false;
  }
  offset = static_cast<uint32_t>(values.first - 1);
  return true;
}

// `classify(bytes)` gives the classes of the 64 bytes there.
template <typename Classify>
static inline PlainParse ParseByClasses(const uint8_t* bytes, size_t size, uint32_t* offsets,
                                        Classify classify) {
  size_t records = 0;
  size_t line = 0;  // where the line being decided begins
  if (size < 2 * kBlock) return plain_line::ParseLines(bytes, size, line, records, offsets);
  ByteClasses classes = classify(bytes);
  LineMasks before;
  uint64_t before_digit = 0;
  uint64_t before_carriage_return = 0;
  // Each block with the next one classified, so that the line masks know the byte after it; its
  // lines' digits are read up to 16 bytes past it.
  for (size_t block = 0; block + 2 * kBlock <= size; block += kBlock) {
    const ByteClasses after = classify(bytes + block + kBlock);
    const LineMasks masks = MasksOf(classes, before_digit, before_carriage_return, after.digits & 1,
                                    after.line_feeds & 1);
    uint64_t feeds = classes.line_feeds;
    // The line begun before the block, which its first line feed ends; nearly every block has one.
    if (line < block && feeds != 0) {
      const size_t line_end = block + static_cast<unsigned>(__builtin_ctzll(feeds)) + 1;
      bool plain = false;
      if (line + kBlock >= line_end) {
        // Both blocks' masks seen from its start.
        const auto shift = static_cast<unsigned>(line + kBlock - block);
        plain = DecideLine(bytes + line, Window(before, masks, shift), 0,
                           static_cast<unsigned>(line_end - 1 - line), offsets[records]);
      } else {
        const uint8_t* next = nullptr;
        plain = plain_line::DecideLine(bytes + line, bytes + size, offsets[records], next);
      }
      if (!plain) return PlainParse{records, line};
      ++records;
      line = line_end;
      feeds &= feeds - 1;
    }
    for (; feeds != 0; feeds &= feeds - 1) {
      const auto line_feed = static_cast<unsigned>(__builtin_ctzll(feeds));
      if (!DecideLine(bytes + block, masks, static_cast<unsigned>(line - block), line_feed,
                      offsets[records])) {
        return PlainParse{records, line};
      }
      ++records;
      line = block + line_feed + 1;
    }
    before = masks;
    before_digit = classes.digits >> 63;
    before_carriage_return = classes.carriage_returns >> 63;
    classes = after;
  }
  return plain_line::ParseLines(bytes, size, line, records, offsets);
}

}  // namespace veldrim::plain_masks
