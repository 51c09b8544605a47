#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace veldrim {

// Looks through the position list, as it is read, for its first semicolon: some programs write
// one between fields, but the list takes it as part of a field ("100;0" reads as 100). Lines are
// counted as the list's reader counts them: a carriage return ends one, and a line feed right
// after it belongs to it; a line feed ends one too, and so does a carriage return right after it.
class SemicolonScan {
 public:
  // The list's next bytes; true when they hold its first semicolon. Nothing from the first 1Ah on
  // is part of the list.
  bool Scan(std::span<const uint8_t> bytes);
  // The line of the first semicolon, from 1; none so far.
  std::optional<uint32_t> line() const { return line_; }

 private:
  uint32_t line_ends_ = 0;
  uint8_t belongs_to_line_end_ = 0;  // the byte that the last line end takes along, if it follows
  bool done_ = false;
  std::optional<uint32_t> line_;
};

}  // namespace veldrim
