/*
 * Prints an error as one console report, with the texts looked up by code and the location read
 * from the run time.
 */
#include "runtime/error_report.h"

#include "runtime/console_text.h"
#include "runtime/error_numbers.h"
#include "runtime/message_table.h"

namespace veldrim {
namespace {

// Sends four digits, high nibble first, leading zeros kept: 0x01AF goes out as 01AF.
void WriteHexWord(DosServices& dos, uint16_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) {
    dos.DirectConsoleOutput(static_cast<uint8_t>(kDigits[(value >> shift) & 0xF]));
  }
}

}  // namespace

void WriteErrorReport(RunTime& run_time, RunError error) {
  DosServices& dos = run_time.dos;
  WriteConsoleText(dos, "\r\n");
  WriteConsoleText(dos, MessageOfError(error));
  if (!IsStartupError(error)) {
    WriteConsoleText(dos, FindMessage(kMessageIn));
    WriteConsoleText(dos, FindMessage(kMessageModule));
    // The size less one drops the terminating NUL but keeps the name's trailing space.
    WriteConsoleText(dos, {kModuleName, sizeof kModuleName - 1});
    WriteConsoleText(dos, FindMessage(kMessageAtAddress));
    WriteHexWord(dos, run_time.location.segment);
    dos.DirectConsoleOutput(':');
    WriteHexWord(dos, run_time.location.offset);
  }
  WriteConsoleText(dos, "\r\n");
}

}  // namespace veldrim
