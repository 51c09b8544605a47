#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veldrim {

// The forms of the parse of plain records.
enum class ParseForm : uint8_t { kPortable, kAvx2, kAvx512 };

// The forms this processor has; the best one, or the one VELDRIM_PARSE_FORM (portable, avx2,
// avx512) forces (a forced form the processor lacks: the best it has).
bool ProcessorHas(ParseForm form);
ParseForm ChosenParseForm();

struct PlainParse {
  size_t records = 0;  // plain records parsed, one per line
  size_t end = 0;      // index just past the last one's CR LF
};

// REQUIRES: bytes begin at a line's first byte; capacity >= bytes.size() / 4.
// Parses plain records (one per line: a position of 1 or more and a second value up to 32767,
// each of one to nine digits after optional spaces, one comma or spaces between them, spaces and
// a CR LF ending the line) into offsets (position - 1), up to the first line that is not plain or
// does not end inside the bytes.
PlainParse ParsePlainRecords(std::span<const uint8_t> bytes, uint32_t* offsets, ParseForm form);

}  // namespace veldrim
