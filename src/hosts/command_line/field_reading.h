#pragma once

#include <string>
#include <string_view>

namespace veldrim {

// A field's text as it may stand between tabs on one line: a tab, a line end, a backslash and
// every other control byte written as an escape ("\t", "\r", "\n", "\\", "\x00").
std::string EscapedField(std::string_view text);

// How the conversion reads a field where it is not a plain decimal number, in a few words
// ("rounded from 12.5", "&H as a 16-bit number", "type suffix %", "ignores \";0\" after the
// number", "no number: reads as 0"); empty for a plain decimal number.
std::string ReadingOf(std::string_view text);

}  // namespace veldrim
