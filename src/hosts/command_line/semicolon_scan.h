#pragma once

#include <cstdint>
#include <span>

namespace veldrim {

// Looks through the position list, as it is read, for a semicolon: some programs write one between
// fields, but the list takes it as part of a field ("100;0" reads as 100). A search of each read
// for two bytes, so that a list without one costs next to nothing; where in the list it stands is
// left to the reader, which names the line of a field that fails.
class SemicolonScan {
 public:
  // The list's next bytes; true when they hold its first semicolon. Nothing from the first 1Ah on
  // is part of the list.
  bool Scan(std::span<const uint8_t> bytes);

 private:
  bool ended_ = false;  // the list's 1Ah has been read
  bool found_ = false;
};

}  // namespace veldrim
