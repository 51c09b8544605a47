#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/command_line/written_offsets.h"

namespace veldrim {

// What the marks of a run do to the file they go into, each counted against the file as it was
// before the run: for a dry run what they would do, for a verbose run what they did. A mark finds
// its offset past the end of the file, or a byte there: the mark byte already (also where an
// earlier mark of the run put it), or another one, which it changes.
class MarkTally {
 public:
  // The last, for a verbose run only: the byte was there, but could not be read to compare.
  enum class Finding : uint8_t { kChangesAByte, kFindsTheMark, kPastTheEnd, kUnread };
  enum class Tense : uint8_t { kForeseen, kDone };

  // A record, whose mark is about to be written.
  void CountRecord() { ++records_; }
  // Whether a mark of the run wrote `offset` before, so that a mark there finds the mark byte
  // whatever the file held; from now on the offset counts as written.
  bool WrittenBefore(uint64_t offset) { return offsets_.Add(offset); }
  // What a mark `byte` finds where the file held `present` before the run, nothing past its end.
  static Finding FindingOf(std::optional<uint8_t> present, uint8_t byte) {
    if (!present) return Finding::kPastTheEnd;
    return *present == byte ? Finding::kFindsTheMark : Finding::kChangesAByte;
  }
  // A mark at `offset` with what it found there.
  void Count(Finding finding, uint64_t offset);

  // "4 records read; 1 mark would change a byte, 2 find 04h there already, 1 lies past the end",
  // or in the past tense of a run that is done.
  std::string Text(Tense tense) const;
  // How long the marks past the end make the file; 0 for none.
  uint64_t grown_length() const { return grown_length_; }

 private:
  WrittenOffsets offsets_;
  uint64_t records_ = 0;
  uint64_t changed_ = 0;
  uint64_t unchanged_ = 0;
  uint64_t past_the_end_ = 0;
  uint64_t unread_ = 0;
  uint64_t grown_length_ = 0;
};

// "4,096": the digits of `number` in groups of three.
std::string GroupedDigits(uint64_t number);
// "1 byte", "4,096 bytes".
std::string CountOf(uint64_t number, std::string_view one, std::string_view many);

}  // namespace veldrim
