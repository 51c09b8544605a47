#include "hosts/tool/semicolon_scan.h"

namespace veldrim {
namespace {

constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kLineFeed = '\n';
constexpr uint8_t kSubstitute = 0x1A;

}  // namespace

bool SemicolonScan::Scan(std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) {
    if (done_) return false;
    if (byte == kCarriageReturn || byte == kLineFeed) {
      if (byte == belongs_to_line_end_) {
        belongs_to_line_end_ = 0;
      } else {
        ++line_ends_;
        belongs_to_line_end_ = byte == kCarriageReturn ? kLineFeed : kCarriageReturn;
      }
      continue;
    }
    belongs_to_line_end_ = 0;
    if (byte == kSubstitute) {
      done_ = true;
    } else if (byte == ';') {
      done_ = true;
      line_ = line_ends_ + 1;
      return true;
    }
  }
  return false;
}

}  // namespace veldrim
