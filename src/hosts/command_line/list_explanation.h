#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veldrim {

// Finds the list's first blank line as the list is read: a line that holds nothing but spaces
// between two line ends, which the reader takes as an empty field that begins a record, so that
// every pair after it is read one field off.
class BlankLineScan {
 public:
  // The list's next bytes. Nothing from the first 1Ah on is part of the list.
  void Scan(std::span<const uint8_t> bytes);
  // The list's first `lines` lines, none of them blank, each ended by CR LF, went by unscanned.
  // REQUIRES: nothing was scanned before.
  void SkipLines(uint32_t lines) { line_ += lines; }
  // The number of the first blank line, from 1; none before one has been read.
  std::optional<uint32_t> FirstBlankLine() const { return first_blank_; }

 private:
  uint32_t line_ = 1;
  bool line_holds_text_ = false;
  bool after_carriage_return_ = false;
  bool ended_ = false;
  std::optional<uint32_t> first_blank_;
};

// What a position that fails says of the list, with the fix, or nothing: `text` is the field as
// it stands on `line`. A field without a digit is a header or a comment ("position", "#"); a
// hexadecimal number of four digits from &H8000 up is negative.
std::optional<std::string> PositionExplanation(std::string_view text, uint32_t line);

// The fix for a list that starts with a UTF-8 byte-order mark, in the words of the platform.
std::string ByteOrderMarkFix(std::string_view list_name, bool windows);

}  // namespace veldrim
