#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "hosts/hosted/plain_records.h"
#include "hosts/hosted/plain_records_forms.h"
#include "hosts/hosted/plain_records_masks.h"

namespace veldrim::plain_forms {
namespace {

// Each class of 32 bytes as 32 bits.
struct HalfClasses {
  uint32_t digits;
  uint32_t spaces;
  uint32_t commas;
  uint32_t carriage_returns;
  uint32_t line_feeds;
};

HalfClasses ClassifyHalf(const uint8_t* bytes) {
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const auto bits = [](__m256i mask) { return static_cast<uint32_t>(_mm256_movemask_epi8(mask)); };
  // Above '/' and not above '9'; as signed bytes, those from 80h on are below both.
  const uint32_t digits = bits(_mm256_cmpgt_epi8(chunk, _mm256_set1_epi8('0' - 1))) &
                          ~bits(_mm256_cmpgt_epi8(chunk, _mm256_set1_epi8('9')));
  return HalfClasses{digits, bits(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(' '))),
                     bits(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(','))),
                     bits(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\r'))),
                     bits(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\n')))};
}

plain_masks::ByteClasses Classify(const uint8_t* bytes) {
  const HalfClasses low = ClassifyHalf(bytes);
  const HalfClasses high = ClassifyHalf(bytes + 32);
  const auto join = [](uint32_t first, uint32_t second) {
    return uint64_t{first} | uint64_t{second} << 32;
  };
  return plain_masks::ByteClasses{
      join(low.digits, high.digits), join(low.spaces, high.spaces), join(low.commas, high.commas),
      join(low.carriage_returns, high.carriage_returns), join(low.line_feeds, high.line_feeds)};
}

}  // namespace

PlainParse ParseWithAvx2(const uint8_t* bytes, size_t size, uint32_t* offsets) {
  return plain_masks::ParseByClasses(bytes, size, offsets, Classify);
}

}  // namespace veldrim::plain_forms
