#include "hosts/command_line/joiner_scan.h"

#include <bit>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELDRIM_SCAN_AVX2 1
#endif

namespace veldrim {
namespace {

constexpr uint8_t kTab = '\t';
constexpr uint8_t kLineFeed = '\n';
constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kSubstitute = 0x1A;

// Whether the scan stops at `byte`, which follows `before`: a joiner or the list's end.
bool Stops(uint8_t byte, uint8_t before, bool line_feeds_join) {
  return byte == kTab || byte == 0 || byte == kSubstitute ||
         (line_feeds_join && byte == kLineFeed && before != kCarriageReturn);
}

// Runs of a fixed length without a branch inside, which the compiler takes many bytes at a time;
// only a run that holds a stop is looked at byte by byte.
size_t FirstStopPortable(const uint8_t* bytes, size_t begin, size_t size, bool line_feeds_join) {
  constexpr size_t kRunLength = 64;
  size_t index = begin;
  for (; index + kRunLength <= size; index += kRunLength) {
    bool in_run = false;
    for (size_t offset = index; offset < index + kRunLength; ++offset) {
      in_run |= Stops(bytes[offset], bytes[offset - 1], line_feeds_join);
    }
    if (in_run) break;
  }
  for (; index < size; ++index) {
    if (Stops(bytes[index], bytes[index - 1], line_feeds_join)) return index;
  }
  return size;
}

#ifdef VELDRIM_SCAN_AVX2

// 32 bytes at once: a byte is a tab, a NUL or 1Ah where it equals the entry of a table indexed by
// its low four bits (a byte with its high bit set looks up 0 and equals none), and a bare line feed
// where it is a line feed and the byte before it, loaded one place earlier, no carriage return.
__attribute__((target("avx2"))) __m256i StopsIn32(const uint8_t* bytes, __m256i line_feeds) {
  const __m256i table =
      _mm256_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, kTab, kSubstitute, -1, -1, -1, -1, -1, 0,
                       -1, -1, -1, -1, -1, -1, -1, -1, kTab, kSubstitute, -1, -1, -1, -1, -1);
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes - 1));
  const __m256i rare = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, here), here);
  const __m256i bare_line_feed =
      _mm256_andnot_si256(_mm256_cmpeq_epi8(before, _mm256_set1_epi8(kCarriageReturn)),
                          _mm256_cmpeq_epi8(here, _mm256_set1_epi8(kLineFeed)));
  return _mm256_or_si256(rare, _mm256_and_si256(bare_line_feed, line_feeds));
}

__attribute__((target("avx2"))) size_t FirstStopAvx2(const uint8_t* bytes, size_t begin,
                                                     size_t size, bool line_feeds_join) {
  constexpr size_t kLane = 32;
  const __m256i line_feeds = _mm256_set1_epi8(line_feeds_join ? -1 : 0);
  size_t index = begin;
  for (; index + 2 * kLane <= size; index += 2 * kLane) {
    const __m256i low = StopsIn32(bytes + index, line_feeds);
    const __m256i high = StopsIn32(bytes + index + kLane, line_feeds);
    if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high)) == 0) {
      const uint64_t stops = uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(low))} |
                             uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << kLane;
      return index + static_cast<size_t>(std::countr_zero(stops));
    }
  }
  return FirstStopPortable(bytes, index, size, line_feeds_join);
}

#endif

JoinerScan::FirstStop WayOf(JoinerScan::Way way) {
#ifdef VELDRIM_SCAN_AVX2
  if (way == JoinerScan::Way::kWidest && __builtin_cpu_supports("avx2")) return &FirstStopAvx2;
#else
  static_cast<void>(way);
#endif
  return &FirstStopPortable;
}

}  // namespace

JoinerScan::JoinerScan(bool line_feeds_end_lines, Way way)
    : first_stop_(WayOf(way)), line_feeds_join_(!line_feeds_end_lines) {}

JoinerScan::Outcome JoinerScan::Scan(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Outcome::kNothing;
  // From the second byte on, the byte before each is in the block.
  const size_t stop = Stops(bytes[0], previous_, line_feeds_join_)
                          ? 0
                          : first_stop_(bytes.data(), 1, bytes.size(), line_feeds_join_);
  previous_ = bytes.back();
  if (stop == bytes.size()) return Outcome::kNothing;
  return bytes[stop] == kSubstitute ? Outcome::kEnd : Outcome::kJoiner;
}

}  // namespace veldrim
