#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/dos_service_list.h"
#include "platform/dos_services.h"

namespace veldrim::testing {

// The services of the platform, as a test counts them, stages faults on them and finds them in
// a trace.
enum class Service {
#define VELDRIM_ENUMERATOR(name, effect, result, member, parameters, arguments) k##member,
  VELDRIM_DOS_SERVICES(VELDRIM_ENUMERATOR, VELDRIM_ENUMERATOR)
#undef VELDRIM_ENUMERATOR
};

// Every service, in the order of the list.
inline constexpr Service kServices[] = {
#define VELDRIM_SERVICE(name, effect, result, member, parameters, arguments) Service::k##member,
    VELDRIM_DOS_SERVICES(VELDRIM_SERVICE, VELDRIM_SERVICE)
#undef VELDRIM_SERVICE
};

// How a trace names a service: its DOS function number and member, "3Dh OpenHandle".
std::string_view ServiceName(Service service);

// What a traced call gave back.
struct NotReturned {  // still under way, or it ended the run (Terminate) or never came back
  friend bool operator==(NotReturned, NotReturned) = default;
};
struct Completed {  // a call that gives back nothing, or success alone
  friend bool operator==(Completed, Completed) = default;
};
struct Returned {  // a number: a handle, a count, a word; GetVersion's major * 256 + minor
  uint32_t value = 0;
  friend bool operator==(Returned, Returned) = default;
};
struct ReturnedText {  // a current directory or the value of an environment variable
  std::string text;
  friend bool operator==(const ReturnedText&, const ReturnedText&) = default;
};
struct Absent {  // an environment variable that is not set
  friend bool operator==(Absent, Absent) = default;
};
struct Refused {  // the carry flag with this DOS error code
  DosError dos_error = DosError::kNone;
  friend bool operator==(Refused, Refused) = default;
};
struct CriticalErrorRaised {  // handed to the critical-error handler
  uint8_t error_code = 0;
  CriticalDevice device = CriticalDevice::kDisk;
  friend bool operator==(CriticalErrorRaised, CriticalErrorRaised) = default;
};
using CallResult = std::variant<NotReturned, Completed, Returned, ReturnedText, Absent, Refused,
                                CriticalErrorRaised>;

// One call of a platform service with its arguments and result, as a trace records it.
struct DosCall {
  Service service = Service::kGetVersion;
  // The arguments that the service takes; the others keep their defaults.
  std::string name =
      {};               // the path of OpenHandle and CreateHandle, the variable of EnvironmentValue
  uint16_t handle = 0;  // the handle of the handle services
  // The access byte, the attributes, the byte count, the offset, the information word, the
  // drive, the character, the break setting (1 on), the vector number of a processor exception
  // or the exit code.
  uint32_t value = 0;
  CallResult result = {};

  friend bool operator==(const DosCall&, const DosCall&) = default;
};

// The call as one line: "3Dh OpenHandle C:\\WHITE.DAT 00h -> 5", "3Eh CloseHandle 6 -> error 6",
// "40h WriteHandle 6 1 -> critical 02h disk".
std::string Format(const DosCall& call);
// Every call of a trace as its line, for golden traces.
std::vector<std::string> FormatTrace(std::span<const DosCall> trace);
// For gtest's messages.
void PrintTo(const DosCall& call, std::ostream* stream);

}  // namespace veldrim::testing
