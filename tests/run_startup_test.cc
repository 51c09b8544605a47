#include "runtime/run_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/error_numbers.h"
#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

class RunStartupTest : public ::testing::Test {
 protected:
  RunStartupTest() { dos_.AddFile(kPositionListPath, ""); }

  uint8_t Run() { return RunWholeProgram(platform_); }

  SimulatedDos dos_;
  FaultStagingDos platform_{dos_};
};

TEST_F(RunStartupTest, Dos1EndsAtOnceWithoutOutput) {
  dos_.SetVersion(1, 10);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(dos_.console_output(), "");
  EXPECT_EQ(FormatTrace(platform_.trace()),
            (std::vector<std::string>{"30h GetVersion -> 1.10", "4Ch Terminate 1"}));
}

TEST_F(RunStartupTest, Dos2BelowTwoTenIsRefusedWithoutLocationOrPrompt) {
  for (uint8_t minor : {0, 9}) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.AddFile(kPositionListPath, "");
    dos.SetVersion(2, minor);
    EXPECT_EQ(RunWholeProgram(platform), 1);
    EXPECT_EQ(dos.console_output(), "\r\nRequires DOS 2.10 or later\r\n");
    EXPECT_EQ(platform.CallCount(Service::kOpen), 0);
    EXPECT_EQ(platform.CallCount(Service::kFlushAndReadKey), 0);
    EXPECT_EQ(platform.CallCount(Service::kSetBreakChecking), 0);
  }
}

TEST_F(RunStartupTest, Dos210StartsAndStopsAtTheTarget) {
  dos_.SetVersion(2, 10);
  dos_.SetStandardOutput(HandleKind::kFile);
  EXPECT_EQ(Run(), kAdvancedFeatureUnavailable);
  EXPECT_EQ(dos_.console_output(), Report("Advanced feature unavailable", Step::kOpenTarget));
}

TEST_F(RunStartupTest, Dos330RunsNormally) {
  dos_.SetVersion(3, 30);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dos_.console_output(), "");
  EXPECT_TRUE(dos_.Exists(kTargetPath));
}

TEST_F(RunStartupTest, No87WithAValueShowsItFirstAndSkipsTheCoprocessor) {
  dos_.SetEnvironment("NO87", "  Coprocessor use suppressed");
  dos_.SetCoprocessor(true, false);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dos_.console_output(), "Coprocessor use suppressed\r\n");
  EXPECT_EQ(platform_.CallCount(Service::kCoprocessorPassesTest), 0);
  EXPECT_TRUE(dos_.Exists(kTargetPath));
}

TEST_F(RunStartupTest, No87EmptyOrBlankShowsNothing) {
  for (const char* value : {"", "   "}) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.AddFile(kPositionListPath, "");
    dos.SetEnvironment("NO87", value);
    EXPECT_EQ(RunWholeProgram(platform), 0);
    EXPECT_EQ(dos.console_output(), "");
    EXPECT_EQ(platform.CallCount(Service::kCoprocessorPresent), 0);
  }
}

TEST_F(RunStartupTest, FailingCoprocessorIsFatalBeforeAnyFile) {
  dos_.SetCoprocessor(true, false);
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(dos_.console_output(), "\r\nrun-time error R6002\r\n- floating point not loaded\r\n");
  EXPECT_EQ(platform_.CallCount(Service::kOpen), 0);
  EXPECT_EQ(platform_.CallCount(Service::kFlushAndReadKey), 0);
  // Written one character per call, like every report.
  EXPECT_EQ(platform_.CallCount(Service::kDirectConsoleOutput),
            static_cast<int>(dos_.console_output().size()));
}

TEST_F(RunStartupTest, AbsentCoprocessorIsNotTested) {
  dos_.SetCoprocessor(false, false);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(platform_.CallCount(Service::kCoprocessorPassesTest), 0);
}

TEST_F(RunStartupTest, BreakCheckingIsSwitchedOffForTheRunAndGivenBack) {
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(dos_.break_checking());
  const std::vector<std::string> trace = FormatTrace(platform_.trace());
  const auto off = std::find(trace.begin(), trace.end(), "3301h SetBreakChecking off");
  const auto open = std::find(trace.begin(), trace.end(), "3Dh OpenHandle C:\\WHITE.DAT 00h -> 5");
  const auto on = std::find(trace.begin(), trace.end(), "3301h SetBreakChecking on");
  EXPECT_LT(off, open);
  EXPECT_LT(open, on);
  EXPECT_NE(on, trace.end());
}

TEST_F(RunStartupTest, CriticalErrorVectorIsInstalledAndGivenBack) {
  const CriticalErrorVector before = dos_.critical_error_vector();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dos_.critical_error_vector().handler, before.handler);
  EXPECT_EQ(platform_.CallCount(Service::kSetCriticalErrorVector), 2);
}

}  // namespace
}  // namespace veldrim::testing
