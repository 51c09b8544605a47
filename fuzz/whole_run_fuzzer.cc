// The whole program on the simulated platform with arbitrary bytes as "white.dat" and a small
// existing "doom.wad". The run must end normally or with one of the errors that reading,
// converting and writing can raise (6, 13, 14, 61, 62, 63), with exactly one report at the step
// that raised it; it must write exactly the marks of the records that a reference model of the
// list's syntax finds before that error, close both files and leave the list unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/whole_run_reference_model.h"

namespace veldrim::testing {
namespace {

constexpr std::string_view kTarget = "0123456789ABCDEF";

// A mark at an offset below the simulated disk's size makes the simulated file that long. Marks
// up to this offset are fuzzed; a list that would grow the file further, up to the disk's size,
// is not run, which keeps every run small and fast. A mark at or beyond the disk's size takes no
// byte and ends the run with "Disk full", growing nothing, so such lists are run.
constexpr uint32_t kLargestGrownFile = 64 * 1024;

}  // namespace

int FuzzWholeRun(const uint8_t* data, size_t size) {
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  const ReferenceOutcome expected = ModelRun(list, SimulatedDos::kMaximumFileSize);
  for (int32_t position : expected.positions_written) {
    if (static_cast<uint32_t>(position - 1) >= kLargestGrownFile) return -1;
  }
  const std::string difference = CompareRunWithModel(list, kTarget, expected);
  if (!difference.empty()) {
    std::fprintf(stderr, "whole-run finding: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace veldrim::testing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return veldrim::testing::FuzzWholeRun(data, size);
}
