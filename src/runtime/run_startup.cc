#include "runtime/run_startup.h"

#include <span>

#include "runtime/console_text.h"
#include "runtime/error_numbers.h"
#include "runtime/message_table.h"
#include "runtime/processor_exception_handler.h"
#include "runtime/raise_error.h"

namespace veldrim {
namespace {

constexpr DosVersion kLowestSupportedVersion{2, 10};
constexpr uint16_t kStandardInput = 0;
constexpr uint16_t kStandardOutput = 1;

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

[[noreturn]] void FloatingPointNotLoaded(DosServices& dos) {
  WriteConsoleText(dos, FindMessage(kMessageRunTimeError));
  WriteConsoleText(dos, FindMessage(kMessageFloatingPointNotLoaded));
  EndProcess(dos, 255);
}

// Compared part by part: the word major << 8 | minor, built from two adjacent bytes, becomes a
// byte-swapped load that needs a 486 (BSWAP).
bool IsBelowLowestSupported(DosVersion version) {
  return version.major < kLowestSupportedVersion.major ||
         (version.major == kLowestSupportedVersion.major &&
          version.minor < kLowestSupportedVersion.minor);
}

// With NO87 set all floating-point work is done in software, and a non-empty value is shown.
void SetUpFloatingPoint(DosServices& dos) {
  if (std::optional<std::string_view> no87 = dos.EnvironmentValue("NO87")) {
    std::string_view value = *no87;
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!value.empty()) {
      // A notice that cannot be shown stops nothing.
      static_cast<void>(dos.WriteHandle(kStandardOutput, Bytes(value)));
      static_cast<void>(dos.WriteHandle(kStandardOutput, Bytes("\r\n")));
    }
    return;
  }
  if (dos.CoprocessorPresent() && !dos.CoprocessorPassesTest()) FloatingPointNotLoaded(dos);
}

// A handle is the console when it is a character device with a console bit set; the carry of
// the request is not looked at, a refused request reads as no device at all.
bool IsNotConsole(DosServices& dos, uint16_t handle) {
  const uint16_t information = dos.GetDeviceInformation(handle).value;
  return (information & kDeviceCharacter) == 0 ||
         (information & (kDeviceConsoleInput | kDeviceConsoleOutput)) == 0;
}

}  // namespace

void RunStartup(RunTime& run_time) {
  DosServices& dos = run_time.dos;
  run_time.version = dos.GetVersion();
  // DOS 1 has no exit code to report; the process ends before anything is written.
  if (run_time.version.major < 2) EndProcess(dos, 1);

  SetUpFloatingPoint(dos);

  if (IsBelowLowestSupported(run_time.version)) {
    RaiseError(run_time, RunError::kRequiresDos210);
  }

  ProcessorExceptionVectors& saved = run_time.saved_processor_exception_vectors.emplace();
  for (const ProcessorException exception : kProcessorExceptions) {
    saved[exception] = dos.GetProcessorExceptionVector(exception);
  }
  run_time.saved_critical_error_vector = dos.GetCriticalErrorVector();
  for (const ProcessorException exception : kProcessorExceptions) {
    dos.SetProcessorExceptionVector(exception, ProcessorExceptionHandler(run_time));
  }
  dos.SetCriticalErrorVector(run_time.critical_error_handler);

  run_time.standard_output_not_console = IsNotConsole(dos, kStandardOutput);
  run_time.standard_input_not_console = IsNotConsole(dos, kStandardInput);

  run_time.saved_break_checking = dos.GetBreakChecking();
  dos.SetBreakChecking(false);
}

}  // namespace veldrim
