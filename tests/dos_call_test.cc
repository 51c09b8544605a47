#include "hosts/simulated/dos_call.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace veldrim::testing {
namespace {

// The lines that golden traces and failure messages show for typed entries.
TEST(DosCallTest, FormatsTheArgumentsAndTheResultOfEachKind) {
  struct Case {
    DosCall call;
    std::string line;
  };
  const Case cases[] = {
      {{.service = Service::kGetVersion, .result = Returned{0x020A}}, "30h GetVersion -> 2.10"},
      {{.service = Service::kOpenHandle,
        .name = "C:\\A.DAT",
        .value = 0x42,
        .result = Refused{DosError::kAccessDenied}},
       "3Dh OpenHandle C:\\A.DAT 42h -> error 5"},
      {{.service = Service::kReadHandle,
        .handle = 5,
        .value = 512,
        .result = CriticalErrorRaised{kCriticalNotReady, CriticalDevice::kCharacter}},
       "3Fh ReadHandle 5 512 -> critical 02h character"},
      // A call whose critical error ended the run inside the platform below never came back.
      {{.service = Service::kWriteHandle, .handle = 6, .value = 1, .result = NotReturned{}},
       "40h WriteHandle 6 1 -> did not return"},
      {{.service = Service::kTerminate, .value = 70, .result = NotReturned{}}, "4Ch Terminate 70"},
      {{.service = Service::kCurrentDirectory, .value = 3, .result = ReturnedText{"GAMES"}},
       "47h CurrentDirectory 3 -> \"GAMES\""},
      {{.service = Service::kEnvironmentValue, .name = "NO87", .result = Absent{}},
       "Environment NO87 -> absent"},
      {{.service = Service::kCloseHandle, .handle = 6, .result = Completed{}},
       "3Eh CloseHandle 6 -> ok"},
      {{.service = Service::kDiskReset, .result = Completed{}}, "0Dh DiskReset"},
      {{.service = Service::kGetExtendedError, .result = Returned{0x52}},
       "59h GetExtendedError -> 52h"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(Format(test_case.call), test_case.line);
  }
}

// Traces and failure messages tell the services apart by their names.
TEST(DosCallTest, EveryServiceHasANameOfItsOwn) {
  std::set<std::string_view> names;
  for (const Service service : kServices) {
    EXPECT_NE(ServiceName(service), "?");
    EXPECT_TRUE(names.insert(ServiceName(service)).second) << ServiceName(service);
  }
}

// A trace line shows what a call was given: every service that takes something but a handler says
// what, whatever its case in the formatter.
TEST(DosCallTest, EveryServiceThatTakesArgumentsShowsThem) {
  struct Entry {
    Service service;
    std::string_view arguments;
  };
  const Entry entries[] = {
#define VELDRIM_ENTRY(name, effect, result, member, parameters, arguments) \
  {Service::k##member, #arguments},
      VELDRIM_DOS_SERVICES(VELDRIM_ENTRY, VELDRIM_ENTRY)
#undef VELDRIM_ENTRY
  };
  for (const Entry& entry : entries) {
    const std::string line = Format(
        {.service = entry.service, .name = "N", .handle = 7, .value = 1, .result = Completed{}});
    const bool takes_what_a_trace_shows =
        entry.arguments != "()" && entry.service != Service::kSetCriticalErrorVector;
    const bool shows_arguments =
        line != ServiceName(entry.service) &&
        !line.starts_with(std::string(ServiceName(entry.service)) + " -> ");
    EXPECT_EQ(shows_arguments, takes_what_a_trace_shows) << line;
  }
}

}  // namespace
}  // namespace veldrim::testing
