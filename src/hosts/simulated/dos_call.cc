/*
 * Turns recorded DOS calls into lines of trace text: the service's name, its arguments, and, where
 * there is one to show, " -> " and the result. Format joins the three parts, and FormatTrace and
 * PrintTo both go through it, so a call reads the same in a list and on a stream. The text depends
 * on the call alone; no state is kept between calls.
 */
#include "hosts/simulated/dos_call.h"

#include <ostream>

#include "hosts/simulated/hex_text.h"

namespace veldrim::testing {
namespace {

std::string Decimal(uint64_t value) { return std::to_string(value); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string OnOff(uint32_t on) { return on != 0 ? "on" : "off"; }

std::string YesNo(uint32_t yes) { return yes != 0 ? "yes" : "no"; }

// "5.00", "2.10": the minor number as DOS reports it, in two digits.
std::string Version(uint32_t major_and_minor) {
  // The major number is above the low byte, the minor in it: 0x0500 gives "0", padded to "5.00",
  // and 0x020A gives "10", which needs no padding.
  const std::string minor = Decimal(major_and_minor & 0xFF);
  return Decimal(major_and_minor >> 8) + "." + (minor.size() < 2 ? "0" : "") + minor;
}

// The arguments as they follow the service's name, each after a space. Every service has its
// case and there is no default, so that a service added to the list fails to compile here until
// its trace line says what it takes.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
std::string Arguments(const DosCall& call) {
  // The leading space belongs to each returned text, so a service without arguments adds nothing,
  // not even a trailing space, to its name.
  switch (call.service) {
    case Service::kCurrentDirectory:
    case Service::kTerminate:
      return " " + Decimal(call.value);
    case Service::kOpenHandle:
      return " " + call.name + " " + HexNumber(call.value, 2);
    case Service::kCreateHandle:
      return " " + call.name + " " + Decimal(call.value);
    case Service::kCloseHandle:
    case Service::kGetDeviceInformation:
    case Service::kMarkPlainRecords:
      return " " + Decimal(call.handle);
    case Service::kReadHandle:
    case Service::kWriteHandle:
    case Service::kMoveFilePointer:
      return " " + Decimal(call.handle) + " " + Decimal(call.value);
    case Service::kSetDeviceInformation:
      return " " + Decimal(call.handle) + " " + HexNumber(call.value, 4);
    case Service::kDirectConsoleOutput:
    case Service::kGetProcessorExceptionVector:
    case Service::kSetProcessorExceptionVector:
      return " " + HexNumber(call.value, 2);
    case Service::kSetBreakChecking:
      return " " + OnOff(call.value);
    case Service::kEnvironmentValue:
      return " " + call.name;
    // A handler is not shown.
    case Service::kSetCriticalErrorVector:
    // The services that take nothing.
    case Service::kGetVersion:
    case Service::kCurrentDrive:
    case Service::kGetExtendedError:
    case Service::kFlushAndReadKey:
    case Service::kGetBreakChecking:
    case Service::kDiskReset:
    case Service::kGetCriticalErrorVector:
    case Service::kCoprocessorPresent:
    case Service::kCoprocessorPassesTest:
      return "";
  }
  // Reached only by a value that is none of the enumerators, as a cast could make.
  return "";
}
#pragma GCC diagnostic pop

// A returned number as the service means it.
std::string ReturnedValue(Service service, uint32_t value) {
  // Unlike the switch in Arguments, this one has a default: a new service compiles without a case
  // here and shows its number in decimal.
  switch (service) {
    case Service::kGetVersion:
      return Version(value);
    case Service::kGetDeviceInformation:
      return HexNumber(value, 4);
    case Service::kGetExtendedError:
      return HexNumber(value, 2);
    case Service::kGetBreakChecking:
      return OnOff(value);
    case Service::kCoprocessorPresent:
    case Service::kCoprocessorPassesTest:
      return YesNo(value);
    default:
      return Decimal(value);
  }
}

// What follows " -> "; empty for a call that shows no result.
std::string Result(const DosCall& call) {
  if (const auto* returned = std::get_if<Returned>(&call.result)) {
    return ReturnedValue(call.service, returned->value);
  }
  // The quotes keep an empty text visible: it yields two quote characters, so Format still writes
  // the arrow.
  if (const auto* text = std::get_if<ReturnedText>(&call.result)) return Quoted(text->text);
  if (std::holds_alternative<Absent>(call.result)) return "absent";
  if (const auto* refused = std::get_if<Refused>(&call.result)) {
    return "error " + Decimal(CodeOf(refused->dos_error));
  }
  if (const auto* critical = std::get_if<CriticalErrorRaised>(&call.result)) {
    return "critical " + HexNumber(critical->error_code, 2) +
           (critical->device == CriticalDevice::kDisk ? " disk" : " character");
  }
  if (std::holds_alternative<Completed>(call.result)) {
    // For other services a plain completion gives an empty result, and the line ends after the
    // arguments.
    const bool success_shown =
        call.service == Service::kCloseHandle || call.service == Service::kSetDeviceInformation;
    return success_shown ? "ok" : "";
  }
  // Terminate never returns: that is its result.
  return call.service == Service::kTerminate ? "" : "did not return";
}

}  // namespace

std::string_view ServiceName(Service service) {
  switch (service) {
// The list is given the same macro for both of its parameters, so its two kinds of entry expand
// alike, each to a case that returns its name. Two entries with the same member would be a
// duplicate case and fail to compile.
#define VELDRIM_NAME(name, effect, result, member, parameters, arguments) \
  case Service::k##member:                                                \
    return name;
    VELDRIM_DOS_SERVICES(VELDRIM_NAME, VELDRIM_NAME)
#undef VELDRIM_NAME
  }
  return "?";
}

std::string Format(const DosCall& call) {
  std::string line = std::string(ServiceName(call.service)) + Arguments(call);
  const std::string result = Result(call);
  // An empty result means no arrow at all, so Result must return some text for whatever the trace
  // is to show.
  if (!result.empty()) line += " -> " + result;
  return line;
}

std::vector<std::string> FormatTrace(std::span<const DosCall> trace) {
  std::vector<std::string> lines;
  lines.reserve(trace.size());
  for (const DosCall& call : trace) lines.push_back(Format(call));
  return lines;
}

// This is the signature that GoogleTest looks up to print a value in a failure message; no line
// end is written.
void PrintTo(const DosCall& call, std::ostream* stream) { *stream << Format(call); }

}  // namespace veldrim::testing
