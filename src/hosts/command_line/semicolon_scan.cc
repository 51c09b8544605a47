#include "hosts/command_line/semicolon_scan.h"

#include <cstring>

namespace veldrim {
namespace {

constexpr uint8_t kSubstitute = 0x1A;

}  // namespace

bool SemicolonScan::Scan(std::span<const uint8_t> bytes) {
  if (ended_ || found_ || bytes.empty()) return false;
  size_t length = bytes.size();
  if (const void* end = std::memchr(bytes.data(), kSubstitute, length)) {
    ended_ = true;
    length = static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes.data());
  }
  found_ = length > 0 && std::memchr(bytes.data(), ';', length) != nullptr;
  return found_;
}

}  // namespace veldrim
