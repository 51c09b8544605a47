#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/error_numbers.h"
#include "runtime/run_time.h"

namespace veldrim {

// What the run can tell a host that explains it to its user; a host without one (the DOS
// program) installs none, and nothing of the run depends on it. Each call is made as the run
// meets what it tells, right before the error it explains is raised; none may end the run, and
// texts are valid during the call only.
class RunObserver {
 public:
  enum class Item : uint8_t { kPosition, kSecondValue };

  // Where in the list a field stands.
  struct Place {
    uint32_t record = 0;  // from 1
    uint32_t line = 0;    // from 1: the line on which the field begins
    Item item = Item::kPosition;
  };

  // The list's first bytes, as the first read delivered them.
  virtual void ListBegins(std::span<const uint8_t> bytes) = 0;
  // A field that gives an error: its conversion fails (6, 13), it is longer than the string space
  // (14; the text is its beginning), or the list ends where it should begin (62; no text).
  virtual void FieldRejected(const Place& place, std::string_view text, RunError error) = 0;
  // A position below 1, which its write will refuse.
  virtual void PositionBelowOne(const Place& place, std::string_view text) = 0;
  // A line feed or a tab inside a field with digits on both sides, which read as one number.
  virtual void DigitsJoined(uint32_t line, char joiner, std::string_view before,
                            std::string_view after) = 0;
  // Every error raised, with the location of its report.
  virtual void ErrorRaised(RunError code, ErrorLocation location) = 0;

 protected:
  ~RunObserver() = default;
};

}  // namespace veldrim
