#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The whole-list parse of the plain records of a position list: a line of a position of 1 or more
// and a second value of 0 to 32767, each of one to ten digits, after optional spaces, parted by one
// comma or by spaces, and ended by optional spaces and a CR LF. Such a line is read by the exact
// reader as one record of these two numbers and nothing else; every other line (a sign, a point,
// &H, a longer field, a 1Ah, a tab, a NUL, a bare LF or CR, a blank line, one or three fields, a
// position of 0 or past 2147483647, a second value past 32767) needs the exact reader, and the
// parse stops there.
namespace veldrim {

enum class ParseForm : uint8_t { kPortable, kAvx2, kAvx512 };

// The forms this processor has; the best one, or the one VELDRIM_PARSE_FORM (portable, avx2,
// avx512) forces (a forced form the processor lacks: the best it has).
bool ProcessorHas(ParseForm form);
ParseForm ChosenParseForm();

struct PlainParse {
  size_t records = 0;  // plain records parsed, one per line
  size_t end = 0;      // index just past the last one's CR LF
};

// Parses plain records into offsets (position - 1), up to the first line that is not plain or does
// not end inside the bytes. Nothing outside `bytes` is read. A form the processor lacks parses as
// the portable one.
// REQUIRES: bytes begin at a line's first byte; capacity >= bytes.size() / 4.
PlainParse ParsePlainRecords(std::span<const uint8_t> bytes, uint32_t* offsets, ParseForm form);

}  // namespace veldrim
