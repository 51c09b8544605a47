#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "hosts/hosted/plain_records.h"
#include "hosts/hosted/plain_records_forms.h"
#include "hosts/hosted/plain_records_masks.h"

namespace veldrim::plain_forms {
namespace {

plain_masks::ByteClasses Classify(const uint8_t* bytes) {
  const __m512i chunk = _mm512_loadu_si512(bytes);
  return plain_masks::ByteClasses{_mm512_cmpge_epu8_mask(chunk, _mm512_set1_epi8('0')) &
                                      _mm512_cmple_epu8_mask(chunk, _mm512_set1_epi8('9')),
                                  _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8(' ')),
                                  _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8(',')),
                                  _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('\r')),
                                  _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('\n'))};
}

}  // namespace

PlainParse ParseWithAvx512(const uint8_t* bytes, size_t size, uint32_t* offsets) {
  return plain_masks::ParseByClasses(bytes, size, offsets, Classify);
}

}  // namespace veldrim::plain_forms
