#pragma once

#include <cstdint>

#include "runtime/run_time.h"

namespace veldrim {

// The paragraph at which the program's code is taken to lie, and the return point of each call
// that the run makes, in the order in which the calls are laid out. An error shows the location
// of the call that was running, however deep below it the error arose.
inline constexpr uint16_t kCodeSegment = 0x1B4F;

enum class Step : uint16_t {
  kStartup = 0x0010,
  kOpenPositionList = 0x0034,
  kOpenTarget = 0x004D,
  kMakeMarkString = 0x005A,
  kAtEndOfFile = 0x0066,
  kBeginItemInput = 0x0071,
  kReadPosition = 0x007C,
  kReadSecondValue = 0x0087,
  kEndItemInput = 0x008C,
  kWriteAt = 0x009E,
  kCloseTarget = 0x00AF,
  kClosePositionList = 0x00C0,
  kEndRun = 0x00C5,
};

inline void EnterStep(RunTime& run_time, Step step) {
  run_time.location = {kCodeSegment, static_cast<uint16_t>(step)};
}

}  // namespace veldrim
