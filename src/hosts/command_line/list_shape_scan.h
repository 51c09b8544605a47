#pragma once

#include <cstdint>
#include <span>

#include "hosts/command_line/joiner_scan.h"

namespace veldrim {

// Looks through a list's bytes, block after block as they are read, for what could make the
// reader take the list otherwise than its author meant, beyond the joined digits: lines that do
// not hold one pair of fields each, and a letter that could stand after a number as text the
// conversion ignores ("64h", "1F"). Only a candidate is found here; the reading of the program
// itself decides. Every list that the reading would warn of is a candidate, and a list of plain
// pairs, one per line, is none. The bytes are taken 64 at a time as masks, without a branch per
// byte: the scan runs over every list that is checked before its run.
class ListShapeScan {
 public:
  using Way = JoinerScan::Way;

  struct Candidates {
    // A line that may not hold exactly two fields: its fields counted as runs of bytes between
    // spaces, commas and line ends, with at most one comma between the two.
    bool pairs = false;
    // A letter after a digit (not an exponent letter), after a character that may end a number
    // (".", a sign, a type suffix) or after a letter that may be a hexadecimal digit.
    bool text = false;
  };

  explicit ListShapeScan(bool line_feeds_end_lines, Way way = Way::kWidest);

  // The next bytes of the list, which follow the ones of the last call. Nothing from the first
  // 1Ah on is part of the list.
  void Scan(std::span<const uint8_t> bytes);
  // What the bytes scanned so far hold; at the list's end, after Finish().
  Candidates found() const { return found_; }
  // Whether nothing more can be found.
  bool done() const { return ended_ || (found_.pairs && found_.text); }
  // The list has no more bytes: a last line that holds one field is a candidate.
  void Finish();

  // The classes of 64 bytes as masks, bit i for byte i.
  struct WordMasks {
    uint64_t space = 0;
    uint64_t comma = 0;
    uint64_t carriage_return = 0;
    uint64_t line_feed = 0;
    uint64_t text = 0;  // a letter that is a text candidate after the byte before it
  };
  // Builds the masks of bytes[0, 64); bytes[-1] is the byte before the first.
  using BuildMasks = WordMasks (*)(const uint8_t* bytes);

 private:
  void TakeWord(const WordMasks& word);

  BuildMasks build_;
  const bool line_feeds_end_lines_;
  Candidates found_;
  bool ended_ = false;
  uint8_t previous_ = '\n';  // the last byte scanned; the list begins as after a line end
  // Carried from one word to the next.
  uint64_t after_token_ = 0;            // the last byte belongs to a field
  uint64_t after_carriage_return_ = 0;  // the last byte is a carriage return
  uint64_t after_comma_ = 0;            // the last byte is a comma
  uint64_t inside_pair_ = 0;            // a line's first field has begun, its second not yet
  uint64_t line_open_ = 0;              // a line's first field has begun, its line end not yet
  uint64_t comma_spaces_ = 0;           // spaces after a comma run to the last byte
};

}  // namespace veldrim
