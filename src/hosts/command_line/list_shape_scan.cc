#include "hosts/command_line/list_shape_scan.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELDRIM_SCAN_AVX2 1
#endif

namespace veldrim {
namespace {

constexpr size_t kWord = 64;
constexpr uint8_t kSubstitute = 0x1A;

bool IsLetter(uint8_t byte) { return static_cast<uint8_t>((byte | 0x20) - 'a') < 26; }
bool IsDigit(uint8_t byte) { return static_cast<uint8_t>(byte - '0') < 10; }
bool IsHexadecimalLetter(uint8_t byte) { return static_cast<uint8_t>((byte | 0x20) - 'a') < 6; }
bool EndsNumber(uint8_t byte) {
  return byte == '.' || byte == '+' || byte == '-' || byte == '%' || byte == '&' || byte == '!' ||
         byte == '#';
}

// A letter that could begin the text after a number: the exponent letters after a digit continue
// the number, and "&H" and "&O" begin one.
bool IsTextCandidate(uint8_t byte, uint8_t before) {
  if (!IsLetter(byte)) return false;
  const uint8_t lower = byte | 0x20;
  if (IsDigit(before)) return lower != 'e' && lower != 'd';
  if (EndsNumber(before)) return before != '&' || (lower != 'h' && lower != 'o');
  return IsHexadecimalLetter(before);
}

ListShapeScan::WordMasks BuildPortable(const uint8_t* bytes) {
  ListShapeScan::WordMasks word;
  for (size_t index = 0; index < kWord; ++index) {
    const uint8_t byte = bytes[index];
    const uint64_t bit = uint64_t{1} << index;
    if (byte == ' ') word.space |= bit;
    if (byte == ',') word.comma |= bit;
    if (byte == '\r') word.carriage_return |= bit;
    if (byte == '\n') word.line_feed |= bit;
    if (IsTextCandidate(byte, bytes[index - 1])) word.text |= bit;
  }
  return word;
}

#ifdef VELDRIM_SCAN_AVX2

__attribute__((target("avx2"))) uint64_t MaskOf(__m256i low, __m256i high) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(low))} |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// Whether each byte lies in [first, first + count), as all bits set; the range lies below 80h, so
// that the signed comparisons take every byte from 80h up as below it.
__attribute__((target("avx2"))) __m256i InRange(__m256i bytes, char first, char count) {
  return _mm256_and_si256(
      _mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(static_cast<char>(first - 1))),
      _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(first + count)), bytes));
}

__attribute__((target("avx2"))) __m256i Equals(__m256i bytes, char value) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(value));
}

__attribute__((target("avx2"))) __m256i LettersIn(__m256i here) {
  return InRange(_mm256_or_si256(here, _mm256_set1_epi8(0x20)), 'a', 26);
}

// IsTextCandidate for 32 bytes, `before` loaded one place earlier, of which `letter` are letters.
__attribute__((target("avx2"))) __m256i TextCandidates(__m256i here, __m256i before,
                                                       __m256i letter) {
  const __m256i lower = _mm256_or_si256(here, _mm256_set1_epi8(0x20));
  const __m256i exponent = _mm256_or_si256(Equals(lower, 'e'), Equals(lower, 'd'));
  const __m256i radix = _mm256_or_si256(Equals(lower, 'h'), Equals(lower, 'o'));
  const __m256i ampersand = Equals(before, '&');
  __m256i ends_number = _mm256_or_si256(Equals(before, '.'), Equals(before, '+'));
  ends_number = _mm256_or_si256(ends_number, Equals(before, '-'));
  ends_number = _mm256_or_si256(ends_number, Equals(before, '%'));
  ends_number = _mm256_or_si256(ends_number, Equals(before, '!'));
  ends_number = _mm256_or_si256(ends_number, Equals(before, '#'));
  const __m256i after_digit = _mm256_andnot_si256(exponent, InRange(before, '0', 10));
  const __m256i after_end = _mm256_or_si256(ends_number, _mm256_andnot_si256(radix, ampersand));
  const __m256i after_hexadecimal =
      InRange(_mm256_or_si256(before, _mm256_set1_epi8(0x20)), 'a', 6);
  return _mm256_and_si256(
      letter, _mm256_or_si256(_mm256_or_si256(after_digit, after_end), after_hexadecimal));
}

__attribute__((target("avx2"))) ListShapeScan::WordMasks BuildAvx2(const uint8_t* bytes) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  const __m256i low_before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes - 1));
  const __m256i high_before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 31));
  ListShapeScan::WordMasks word;
  word.space = MaskOf(Equals(low, ' '), Equals(high, ' '));
  word.comma = MaskOf(Equals(low, ','), Equals(high, ','));
  word.carriage_return = MaskOf(Equals(low, '\r'), Equals(high, '\r'));
  word.line_feed = MaskOf(Equals(low, '\n'), Equals(high, '\n'));
  // A list of numbers holds no letter at all, mostly.
  const __m256i low_letters = LettersIn(low);
  const __m256i high_letters = LettersIn(high);
  const __m256i letters = _mm256_or_si256(low_letters, high_letters);
  if (_mm256_testz_si256(letters, letters) == 0) {
    word.text = MaskOf(TextCandidates(low, low_before, low_letters),
                       TextCandidates(high, high_before, high_letters));
  }
  return word;
}

#endif

ListShapeScan::BuildMasks WayOf(ListShapeScan::Way way) {
#ifdef VELDRIM_SCAN_AVX2
  if (way == ListShapeScan::Way::kWidest && __builtin_cpu_supports("avx2")) return &BuildAvx2;
#else
  static_cast<void>(way);
#endif
  return &BuildPortable;
}

// Bit i is the parity of the bits 0 to i of `bits`.
uint64_t PrefixParity(uint64_t bits) {
  bits ^= bits << 1;
  bits ^= bits << 2;
  bits ^= bits << 4;
  bits ^= bits << 8;
  bits ^= bits << 16;
  bits ^= bits << 32;
  return bits;
}

uint64_t AllIf(uint64_t bit) { return uint64_t{0} - bit; }

bool IsToken(uint8_t byte) { return byte != ' ' && byte != ',' && byte != '\r' && byte != '\n'; }

}  // namespace

ListShapeScan::ListShapeScan(bool line_feeds_end_lines, Way way)
    : build_(WayOf(way)), line_feeds_end_lines_(line_feeds_end_lines) {}

// A line of plain pairs holds, in order, a field's first byte, at most one comma, a field's first
// byte and a line end. With the fields' first bytes numbered along the list, each line's first
// field is odd and its second even: a line end and a comma must lie outside and inside such a
// pair, a line's first field and its end must alternate, and no comma may follow another with
// only spaces between.
void ListShapeScan::TakeWord(const WordMasks& word) {
  const uint64_t separator = word.space | word.comma | word.carriage_return | word.line_feed;
  const uint64_t token = ~separator;
  const uint64_t field_start = token & ~(token << 1 | after_token_);
  const uint64_t bare_line_feed =
      word.line_feed & ~(word.carriage_return << 1 | after_carriage_return_);
  const uint64_t line_end = word.carriage_return | (line_feeds_end_lines_ ? bare_line_feed : 0);
  const uint64_t inside = PrefixParity(field_start) ^ AllIf(inside_pair_);
  const uint64_t first_field = field_start & inside;
  const uint64_t open = PrefixParity(first_field | line_end) ^ AllIf(line_open_);
  // The first byte that is no space after each comma, found by a carry through the spaces.
  const uint64_t after_comma = word.comma << 1 | after_comma_;
  uint64_t through_spaces = 0;
  bool carry = __builtin_add_overflow(after_comma & word.space, word.space, &through_spaces);
  carry |= __builtin_add_overflow(through_spaces, comma_spaces_, &through_spaces);
  const uint64_t next_after_comma = (through_spaces | after_comma) & ~word.space;
  const uint64_t misfit = (line_end & inside) | (word.comma & ~inside) | (first_field & ~open) |
                          (line_end & open) | (next_after_comma & word.comma);
  found_.pairs |= misfit != 0;
  found_.text |= word.text != 0;
  after_token_ = token >> 63;
  after_carriage_return_ = word.carriage_return >> 63;
  after_comma_ = word.comma >> 63;
  inside_pair_ = inside >> 63;
  line_open_ = open >> 63;
  comma_spaces_ = carry ? 1 : 0;
}

void ListShapeScan::Scan(std::span<const uint8_t> bytes) {
  if (ended_ || bytes.empty()) return;
  size_t length = bytes.size();
  if (const void* end = std::memchr(bytes.data(), kSubstitute, length)) {
    length = static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes.data());
  }
  // The first word and the last, shorter one are copied after the byte before them; the rest are
  // read in place, where the byte before each is in the block. Spaces after the list's bytes
  // change nothing that a word carries, but that the last byte is a field's or a carriage return.
  uint8_t copy[kWord + 1];
  size_t index = 0;
  while (index < length) {
    const size_t count = length - index < kWord ? length - index : kWord;
    if (index == 0 || count < kWord) {
      copy[0] = index == 0 ? previous_ : bytes[index - 1];
      std::memset(copy + 1, ' ', kWord);
      std::memcpy(copy + 1, bytes.data() + index, count);
      TakeWord(build_(copy + 1));
    } else {
      TakeWord(build_(bytes.data() + index));
    }
    index += count;
    if (count < kWord) {
      after_token_ = IsToken(bytes[index - 1]) ? 1 : 0;
      after_carriage_return_ = bytes[index - 1] == '\r' ? 1 : 0;
    }
  }
  if (length > 0) previous_ = bytes[length - 1];
  if (length < bytes.size()) Finish();
}

void ListShapeScan::Finish() {
  if (ended_) return;
  ended_ = true;
  found_.pairs |= inside_pair_ != 0;
}

}  // namespace veldrim
