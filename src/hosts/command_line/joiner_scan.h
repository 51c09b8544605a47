#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veldrim {

// Looks through a list's bytes, block after block as they are read, for the first byte that could
// join the digits of two fields: a tab, a NUL or (unless line feeds end lines) a line feed after a
// byte other than a carriage return. The list ends at its first 1Ah. The bytes are taken many at a
// time, without a branch per byte: the scan runs over every list a run opens.
class JoinerScan {
 public:
  enum class Outcome {
    kNothing,  // none in these bytes: the scan goes on with the next ones
    kJoiner,   // one before the list's end
    kEnd,      // the list's end, with none before it
  };

  // How the bytes are taken: the widest way the processor has, or the way every processor has.
  // Both answer the same.
  enum class Way { kWidest, kPortable };

  explicit JoinerScan(bool line_feeds_end_lines, Way way = Way::kWidest);

  // The next bytes of the list, which follow the ones of the last call.
  Outcome Scan(std::span<const uint8_t> bytes);

  // The index of the first byte in bytes[begin, size) where the scan stops, or `size`; bytes
  // [begin - 1] is the byte before the first.
  using FirstStop = size_t (*)(const uint8_t* bytes, size_t begin, size_t size,
                               bool line_feeds_join);

 private:
  FirstStop first_stop_;
  bool line_feeds_join_;
  uint8_t previous_ = 0;  // the last byte of the last call's bytes; no carriage return at first
};

}  // namespace veldrim
