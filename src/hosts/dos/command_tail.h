#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace veldrim {

// The command tail: what follows the program's name on its command line, as DOS keeps it at
// offset 80h of the PSP: a count, the text, a CR. VELDRIM.EXE takes no arguments; "/?" asks for
// its usage, anything else but blanks is refused before any file is touched.
enum class CommandTailRequest { kRun, kUsage, kRefuse };

// The field at 80h of the PSP, count byte included.
inline constexpr size_t kCommandTailFieldSize = 128;

// `field` is that field; a count larger than the room left, or a CR within it, ends the text
// there.
CommandTailRequest ReadCommandTail(std::span<const uint8_t, kCommandTailFieldSize> field);

// For standard output and standard error, in CR LF lines.
inline constexpr std::string_view kCommandTailUsage =
    "Usage: VELDRIM\r\n"
    "Writes the mark byte 04h into DOOM.WAD at every byte position that WHITE.DAT\r\n"
    "lists, both in the current directory. DOOM.WAD is changed in place: never\r\n"
    "truncated, created when it is missing, grown only for a position past its end.\r\n"
    "VELDRIM takes no arguments; VELDRIM /? shows this text.\r\n"
    "ERRORLEVEL 0: every position was marked; else the number of the error reported.\r\n";
inline constexpr std::string_view kCommandTailRefusal =
    "VELDRIM takes no arguments; VELDRIM /? shows its usage\r\n";

// The exit code of a refused command tail.
inline constexpr uint8_t kCommandTailRefusedExitCode = 2;

}  // namespace veldrim
