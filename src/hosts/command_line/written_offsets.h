#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace veldrim {

// The offsets of a file that the dry run has marked, so that an offset listed again finds its
// byte written the first time. Its memory follows the windows of offsets that are touched, a few
// dozen bytes for a window with one mark: a window holds its marked offsets as a sorted list while
// they are few, and as one bit per offset once the list would take as much room as the bits.
class WrittenOffsets {
 public:
  // Marks `offset`; true when it was marked before.
  bool Add(uint64_t offset);

 private:
  static constexpr uint64_t kOffsetsPerWindow = 4096;
  static constexpr size_t kBitsPerWord = 16;
  static constexpr size_t kWordsPerWindow = kOffsetsPerWindow / kBitsPerWord;

  // By window number: the offsets within the window in increasing order while there are fewer
  // than kWordsPerWindow, else the window's bits.
  std::unordered_map<uint64_t, std::vector<uint16_t>> windows_;
};

}  // namespace veldrim
