// The dry run's record of marked offsets against a plain set: whether an offset was marked before
// must come out the same for every order and density, also where a window's list becomes bits.

#include "hosts/command_line/written_offsets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

namespace veldrim::testing {
namespace {

struct OffsetsCase {
  const char* name;
  std::vector<uint64_t> offsets;
};

void PrintTo(const OffsetsCase& test, std::ostream* stream) { *stream << test.name; }

std::vector<uint64_t> Range(uint64_t first, uint64_t count, int64_t step) {
  std::vector<uint64_t> offsets;
  for (uint64_t index = 0; index < count; ++index) {
    offsets.push_back(first + static_cast<uint64_t>(static_cast<int64_t>(index) * step));
  }
  return offsets;
}

std::vector<uint64_t> Twice(std::vector<uint64_t> offsets) {
  const std::vector<uint64_t> first = offsets;
  offsets.insert(offsets.end(), first.begin(), first.end());
  return offsets;
}

// A fixed pseudo-random walk over three windows and their edges, with many repeats.
std::vector<uint64_t> Scattered() {
  std::vector<uint64_t> offsets;
  uint64_t state = 12345;
  for (int index = 0; index < 20000; ++index) {
    state = state * 6364136223846793005U + 1442695040888963407U;
    offsets.push_back(4096 * 7 + (state >> 33) % (3 * 4096));
  }
  return offsets;
}

// 255 offsets of one window, a repeat, the 256th that turns the list into bits, then all again.
std::vector<uint64_t> AcrossTheSwitch() {
  std::vector<uint64_t> offsets = Range(8192 + 3, 255, 13);
  offsets.push_back(8192 + 3);
  offsets.push_back(8192 + 4095);
  const std::vector<uint64_t> again = Range(8192, 4096, 1);
  offsets.insert(offsets.end(), again.begin(), again.end());
  return offsets;
}

class WrittenOffsetsTest : public ::testing::TestWithParam<OffsetsCase> {};

TEST_P(WrittenOffsetsTest, TellsARepeatAsASetWould) {
  WrittenOffsets offsets;
  std::set<uint64_t> reference;
  size_t index = 0;
  for (const uint64_t offset : GetParam().offsets) {
    const bool before = !reference.insert(offset).second;
    ASSERT_EQ(offsets.Add(offset), before) << "offset " << offset << " at " << index;
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, WrittenOffsetsTest,
    ::testing::Values(OffsetsCase{"OneInEachWindow", Twice(Range(1, 65536, 32768))},
                      OffsetsCase{"AWholeWindowUpward", Twice(Range(4096, 4096, 1))},
                      OffsetsCase{"AWholeWindowDownward", Twice(Range(3 * 4096 - 1, 4096, -1))},
                      OffsetsCase{"AcrossTheSwitch", AcrossTheSwitch()},
                      OffsetsCase{"Scattered", Scattered()},
                      OffsetsCase{"WindowEdges",
                                  {0, 4095, 4096, 8191, 0, 4096, 4095, 8191, 0xFFFFFFFF,
                                   0x100000000, 0xFFFFFFFF, 0x100000000}}),
    [](const ::testing::TestParamInfo<OffsetsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace veldrim::testing
