/*
 * Marks an offset by looking up its window, whose size alone tells the form: 256 words are bits,
 * fewer are a sorted list.
 */
#include "hosts/command_line/written_offsets.h"

#include <algorithm>
#include <utility>

namespace veldrim {

bool WrittenOffsets::Add(uint64_t offset) {
  std::vector<uint16_t>& window = windows_[offset / kOffsetsPerWindow];
  const auto within = static_cast<uint16_t>(offset % kOffsetsPerWindow);
  // Offset 5000 is 904 within window 1: word 56, bit 8.
  const auto mask = static_cast<uint16_t>(1U << (within % kBitsPerWord));
  if (window.size() == kWordsPerWindow) {
    uint16_t& word = window[within / kBitsPerWord];
    const bool before = (word & mask) != 0;
    word |= mask;
    return before;
  }
  const auto place = std::lower_bound(window.begin(), window.end(), within);
  if (place != window.end() && *place == within) return true;
  // At most 255 entries are listed, since 256 would read as bits; the 256th distinct offset
  // converts the window.
  if (window.size() + 1 < kWordsPerWindow) {
    window.insert(place, within);
    return false;
  }
  std::vector<uint16_t> bits(kWordsPerWindow);
  for (const uint16_t listed : window) {
    bits[listed / kBitsPerWord] |= static_cast<uint16_t>(1U << (listed % kBitsPerWord));
  }
  bits[within / kBitsPerWord] |= mask;
  window = std::move(bits);
  return false;
}

}  // namespace veldrim
