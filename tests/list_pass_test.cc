#include "driver/list_pass.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

// Keeps what the pass tells.
class JoinsTold final : public JoinListener {
 public:
  void DigitsJoined(const Place& place, char /*joiner*/, std::string_view before,
                    std::string_view after) override {
    told.push_back(std::to_string(place.record) + ":" + std::string(before) + "|" +
                   std::string(after));
  }

  std::vector<std::string> told;
};

struct PassCase {
  const char* name;
  std::string list;
  std::function<void(FaultStagingDos&)> stage;
  std::vector<std::string> told;
};

void PrintTo(const PassCase& test, std::ostream* stream) { *stream << test.name; }

class ListPassTest : public ::testing::TestWithParam<PassCase> {};

void NoFault(FaultStagingDos& /*platform*/) {}

// Every end of the program's run comes back as a return, the first join alone told, and the
// platform is left as the pass found it: every handle closed, what start-up set given back,
// nothing made, changed or shown. A second pass over the same platform answers the same.
TEST_P(ListPassTest, ReturnsFromEveryEndAndLeavesThePlatformAsItWas) {
  const PassCase& test = GetParam();
  SimulatedDos dos;
  dos.AddFile(kPositionListPath, test.list);
  dos.AddFile(kTargetPath, "abc");
  FaultStagingDos platform(dos);
  test.stage(platform);
  const CriticalErrorVector vector_before = dos.critical_error_vector();
  const ProcessorExceptionVector overflow_before =
      dos.processor_exception_vector(ProcessorException::kOverflow);
  const bool break_checking_before = dos.break_checking();

  for (int pass = 1; pass <= 2; ++pass) {
    JoinsTold joins;
    EXPECT_EQ(RunListPass(platform, joins), !test.told.empty()) << "pass " << pass;
    EXPECT_EQ(joins.told, test.told) << "pass " << pass;
    EXPECT_TRUE(dos.OpenHandles().empty()) << "pass " << pass;
  }
  EXPECT_EQ(dos.critical_error_vector().handler, vector_before.handler);
  EXPECT_EQ(dos.processor_exception_vector(ProcessorException::kOverflow).handler,
            overflow_before.handler);
  EXPECT_EQ(dos.break_checking(), break_checking_before);
  EXPECT_EQ(dos.FileContents(kTargetPath), "abc");
  EXPECT_EQ(dos.FilePaths(), (std::vector<std::string>{kTargetPath, kPositionListPath}));
  EXPECT_EQ(dos.console_output(), "");
  // The target is never opened, nor created: only the list is.
  for (const DosCall& call : platform.trace()) {
    if (call.service == Service::kOpenHandle || call.service == Service::kCreateHandle) {
      EXPECT_EQ(call.name, kPositionListPath);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ListPassTest,
    ::testing::Values(PassCase{"Join", "1,0\r\n2\t3,0\r\n4\t5,0\r\n", NoFault, {"2:2|3"}},
                      PassCase{"NoJoin", "1,0\r\n2,0\r\n", NoFault, {}},
                      PassCase{"ErrorBeforeTheJoin", "1,70000\r\n2\t3,0\r\n", NoFault, {}},
                      PassCase{"PositionBelowOneBeforeTheJoin", "0,0\r\n2\t3,0\r\n", NoFault, {}},
                      PassCase{"ListCannotBeOpened",
                               "1\t2,0\r\n",
                               [](FaultStagingDos& platform) {
                                 platform.Refuse(Service::kOpenHandle, 1, DosError::kAccessDenied,
                                                 DosError::kAccessDenied, FaultSpan::kFromThenOn);
                               },
                               {}},
                      PassCase{"CriticalErrorInARead",
                               "1\t2,0\r\n",
                               [](FaultStagingDos& platform) {
                                 platform.RaiseCriticalError(Service::kReadHandle, 1, 0x0B,
                                                             CriticalDevice::kDisk,
                                                             FaultSpan::kFromThenOn);
                               },
                               {}},
                      PassCase{"ProcessorExceptionAtTheListsOpen",
                               "1\t2,0\r\n",
                               [](FaultStagingDos& platform) {
                                 for (const int pass : {1, 2}) {
                                   platform.RaiseProcessorException(
                                       Service::kOpenHandle, pass,
                                       ProcessorException::kDivideError);
                                 }
                               },
                               {}}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return info.param.name; });

}  // namespace
}  // namespace veldrim::testing
