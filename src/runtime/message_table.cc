/*
 * Turns message codes and raised errors into their texts by a linear search of a constant table.
 * An error is first mapped to a table code, then takes the same path as a plain code, and a code
 * without a row gets the text for an unprintable error. The views returned point at string
 * literals, so they stay valid for the whole run.
 */
#include "runtime/message_table.h"

#include <array>

namespace veldrim {
namespace {

struct Message {
  uint16_t code;
  std::string_view text;
};

// The search stops at the first match, so a second row with the same code would never be seen;
// otherwise the order of the rows is free.
constexpr std::array kMessages = {
    Message{0x1002, "Syntax error"},
    Message{0x1003, "RETURN without GOSUB"},
    Message{0x1004, "Out of DATA"},
    Message{0x1005, "Illegal function call"},
    Message{0x1006, "Overflow"},
    Message{0x1007, "Out of memory"},
    Message{0x1009, "Subscript out of range"},
    Message{0x100A, "Duplicate definition"},
    Message{0x100B, "Division by zero"},
    Message{0x100D, "Type mismatch"},
    Message{0x100E, "Out of string space"},
    Message{0x1010, "String formula too complex"},
    Message{0x1013, "No RESUME"},
    Message{0x1014, "RESUME without error"},
    Message{0x1018, "Device timeout"},
    Message{0x1019, "Device fault"},
    Message{0x101B, "Out of paper"},
    Message{0x1027, "CASE ELSE expected"},
    Message{0x1028, "Variable required"},
    Message{0x1032, "FIELD overflow"},
    Message{0x1033, "Internal error"},
    Message{0x1034, "Bad file name or number"},
    Message{0x1035, "File not found"},
    Message{0x1036, "Bad file mode"},
    Message{0x1037, "File already open"},
    Message{0x1038, "FIELD statement active"},
    Message{0x1039, "Device I/O error"},
    Message{0x103A, "File already exists"},
    Message{0x103B, "Bad record length"},
    Message{0x103D, "Disk full"},
    Message{0x103E, "Input past end of file"},
    Message{0x103F, "Bad record number"},
    Message{0x1040, "Bad file name"},
    Message{0x1043, "Too many files"},
    Message{0x1044, "Device unavailable"},
    Message{0x1045, "Communication-buffer overflow"},
    Message{0x1046, "Permission denied"},
    Message{0x1047, "Disk not ready"},
    Message{0x1048, "Disk-media error"},
    Message{0x1049, "Advanced feature unavailable"},
    Message{0x104A, "Rename across disks"},
    Message{0x104B, "Path/File access error"},
    Message{0x104C, "Path not found"},
    Message{kMessageUnprintableError, "Unprintable error"},
    Message{kMessageHitAnyKey, "Hit any key to return to system"},
    Message{kMessageIn, " in "},
    Message{0x8009, " of "},
    Message{0x800A, "line "},
    Message{kMessageModule, "module "},
    Message{kMessageAtAddress, " at address "},
    Message{0x9800, "Requires DOS 2.10 or later"},
    Message{kMessageFloatingPointNotLoaded, "R6002\r\n- floating point not loaded\r\n"},
    Message{kMessageRunTimeError, "\r\nrun-time error "},
};

// A miss gives a default view, whose data pointer is null. An entry with an empty text would still
// have a non-null pointer, so the two can be told apart.
constexpr std::string_view Lookup(uint16_t code) {
  for (const Message& message : kMessages) {
    if (message.code == code) return message.text;
  }
  return {};
}

// FindMessage falls back to this row without a further check; if it were missing, an unknown code
// would yield a null view.
static_assert(Lookup(kMessageUnprintableError) == "Unprintable error");

}  // namespace

std::string_view MessageOfError(RunError error) {
  constexpr uint16_t kOrdinaryErrorClass = 0x10;
  const uint16_t code = CodeOf(error);
  // Error 11 is 0x000B and becomes 0x100B, "Division by zero"; 0x9800 has a high byte and is
  // looked up unchanged. Error 21 becomes 0x1015, which has no row, and so reads "Unprintable
  // error".
  return FindMessage((code >> 8) == 0 ? static_cast<uint16_t>(kOrdinaryErrorClass << 8 | code)
                                      : code);
}

std::string_view FindMessage(uint16_t code) {
  std::string_view text = Lookup(code);
  return text.data() != nullptr ? text : Lookup(kMessageUnprintableError);
}

}  // namespace veldrim
