#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The texts that the program's reports are made of, written down once for the tests from the
// program's documented message table, never from its source.
namespace veldrim::testing {

struct ExpectedMessage {
  uint16_t code;
  std::string_view text;
};

// The ordinary errors (message class 10h) by their number; every number without an entry is
// reported as "Unprintable error".
inline constexpr std::array<ExpectedMessage, 44> kExpectedErrorTexts = {{
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
}};

// The other entries, by their full message code: the fragments of the report and the exit
// prompt (class 80h), the start-up error (98h) and the fatal messages (9Ah).
inline constexpr std::array<ExpectedMessage, 9> kExpectedFragmentTexts = {{
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x8009, " of "},
    {0x800A, "line "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9A02, "R6002\r\n- floating point not loaded\r\n"},
    {0x9AFF, "\r\nrun-time error "},
}};

inline constexpr std::string_view kUnprintableError = "Unprintable error";

// The text of an ordinary error's own entry; nullopt for a number that has none.
constexpr std::optional<std::string_view> ExpectedErrorText(uint16_t number) {
  for (const ExpectedMessage& message : kExpectedErrorTexts) {
    if (message.code == number) return message.text;
  }
  return std::nullopt;
}

}  // namespace veldrim::testing
