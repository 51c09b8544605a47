/*
 * Runs the whole program on a simulated DOS and checks the work around its main task: the DOS
 * version check, the NO87 setting and the coprocessor test at the start, and the return of break
 * checking and interrupt vectors at the end. Exit code and console output show the result, while
 * the trace and call counts of the FaultStagingDos in between show what was asked, in what order,
 * and what was never asked. The last test raises processor exceptions in mid-run and checks both
 * the report and the tidying up.
 */
#include "runtime/run_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error_numbers.h"
#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

class RunStartupTest : public ::testing::Test {
 protected:
  // An empty list is enough for a complete run: it ends with 0 and leaves a target file behind,
  // without any marks.
  RunStartupTest() { dos_.AddFile(kPositionListPath, ""); }

  uint8_t Run() { return RunWholeProgram(platform_); }

  SimulatedDos dos_;
  // Built on dos_ and therefore declared after it, since members are constructed in the order of
  // their declaration.
  FaultStagingDos platform_{dos_};
};

TEST_F(RunStartupTest, Dos1EndsAtOnceWithoutOutput) {
  dos_.SetVersion(1, 10);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(dos_.console_output(), "");
  // The whole trace is compared, so the version has to be the first thing asked and nothing may
  // come between it and the end.
  EXPECT_EQ(FormatTrace(platform_.trace()),
            (std::vector<std::string>{"30h GetVersion -> 1.10", "4Ch Terminate 1"}));
}

TEST_F(RunStartupTest, Dos2BelowTwoTenIsRefusedWithoutLocationOrPrompt) {
  // The minor number counts hundredths, so 2.10 has minor 10, and 9 is the highest one refused.
  for (uint8_t minor : {0, 9}) {
    // Each round has its own DOS, because console output and call counts of one run would
    // otherwise carry over into the next.
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.AddFile(kPositionListPath, "");
    dos.SetVersion(2, minor);
    EXPECT_EQ(RunWholeProgram(platform), 1);
    EXPECT_EQ(dos.console_output(), "\r\nRequires DOS 2.10 or later\r\n");
    EXPECT_EQ(platform.CallCount(Service::kOpenHandle), 0);
    EXPECT_EQ(platform.CallCount(Service::kFlushAndReadKey), 0);
    EXPECT_EQ(platform.CallCount(Service::kSetBreakChecking), 0);
  }
}

TEST_F(RunStartupTest, Dos210StartsAndStopsAtTheTarget) {
  dos_.SetVersion(2, 10);
  dos_.SetStandardOutput(HandleKind::kFile);
  // Version 2.10 passes the check at the start, yet the run ends when it opens the target; the
  // test below gets to the end from 3.0 on.
  EXPECT_EQ(Run(), CodeOf(RunError::kAdvancedFeatureUnavailable));
  EXPECT_EQ(dos_.console_output(), Report("Advanced feature unavailable", Step::kOpenTarget));
}

// A minor number below 10 holds no longer from DOS 3 on.
TEST_F(RunStartupTest, Dos3AndLaterRunNormally) {
  for (const DosVersion version : {DosVersion{3, 0}, DosVersion{3, 30}, DosVersion{10, 0}}) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.AddFile(kPositionListPath, "");
    dos.SetVersion(version.major, version.minor);
    EXPECT_EQ(RunWholeProgram(platform), 0) << int{version.major} << "." << int{version.minor};
    EXPECT_EQ(dos.console_output(), "");
    EXPECT_TRUE(dos.Exists(kTargetPath));
  }
}

TEST_F(RunStartupTest, No87WithAValueShowsItFirstAndSkipsTheCoprocessor) {
  dos_.SetEnvironment("NO87", "  Coprocessor use suppressed");
  // Present, but failing its test. Without NO87 this ends the run with 255, so the 0 below shows
  // that the test was skipped.
  dos_.SetCoprocessor(true, false);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dos_.console_output(), "Coprocessor use suppressed\r\n");
  EXPECT_EQ(platform_.CallCount(Service::kCoprocessorPassesTest), 0);
  EXPECT_TRUE(dos_.Exists(kTargetPath));
}

TEST_F(RunStartupTest, No87EmptyOrBlankShowsNothing) {
  // It counts that NO87 is set, not what it holds: even an empty value keeps the program from
  // looking for a coprocessor.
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
  EXPECT_EQ(platform_.CallCount(Service::kOpenHandle), 0);
  EXPECT_EQ(platform_.CallCount(Service::kFlushAndReadKey), 0);
  // Written one character per call, like every report.
  EXPECT_EQ(platform_.CallCount(Service::kDirectConsoleOutput),
            static_cast<int>(dos_.console_output().size()));
}

TEST_F(RunStartupTest, AbsentCoprocessorIsNotTested) {
  // The second flag is false as well, so testing the absent coprocessor would end the run with
  // 255.
  dos_.SetCoprocessor(false, false);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(platform_.CallCount(Service::kCoprocessorPassesTest), 0);
}

TEST_F(RunStartupTest, BreakCheckingIsSwitchedOffForTheRunAndGivenBack) {
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(dos_.break_checking());
  const std::vector<std::string> trace = FormatTrace(platform_.trace());
  const auto off = std::find(trace.begin(), trace.end(), "3301h SetBreakChecking off");
  // Handles 0 to 4 are the standard ones of DOS, which makes 5 the first that an open can return.
  const auto open = std::find(trace.begin(), trace.end(), "3Dh OpenHandle C:\\WHITE.DAT 00h -> 5");
  const auto on = std::find(trace.begin(), trace.end(), "3301h SetBreakChecking on");
  // A missing entry is found as end(). These two comparisons then fail for a missing "off" or
  // "open", but a missing "on" would pass as later than "open", hence the separate check against
  // end().
  EXPECT_LT(off, open);
  EXPECT_LT(open, on);
  EXPECT_NE(on, trace.end());
}

TEST_F(RunStartupTest, CriticalErrorVectorIsInstalledAndGivenBack) {
  const CriticalErrorVector before = dos_.critical_error_vector();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dos_.critical_error_vector().handler, before.handler);
  // One call installs the vector and one gives it back. The comparison of handlers alone would
  // also hold if the vector had never been touched.
  EXPECT_EQ(platform_.CallCount(Service::kSetCriticalErrorVector), 2);
}

TEST_F(RunStartupTest, ProcessorExceptionVectorsAreInstalledBesideTheCriticalErrorVector) {
  EXPECT_EQ(Run(), 0);
  for (const ProcessorException exception :
       {ProcessorException::kDivideError, ProcessorException::kOverflow}) {
    EXPECT_EQ(dos_.processor_exception_vector(exception).handler, nullptr);
  }
  const std::vector<std::string> trace = FormatTrace(platform_.trace());
  const auto installed = std::find(trace.begin(), trace.end(), "2524h SetCriticalErrorVector");
  const auto given_back = std::find(installed + 1, trace.end(), "2524h SetCriticalErrorVector");
  ASSERT_NE(given_back, trace.end());
  // Vector 00h is the divide error and 04h the overflow. Both are read and set before the critical
  // error vector is installed, and both are given back before it is, so the return does not mirror
  // the installation.
  for (const char* vector : {"00h", "04h"}) {
    const std::string get = std::string("35h GetProcessorExceptionVector ") + vector;
    const std::string set = std::string("25h SetProcessorExceptionVector ") + vector;
    EXPECT_LT(std::find(trace.begin(), trace.end(), get), installed) << vector;
    EXPECT_LT(std::find(trace.begin(), trace.end(), set), installed) << vector;
    EXPECT_LT(std::find(installed + 1, trace.end(), set), given_back) << vector;
  }
  // Two vectors, each set once at the start and once at the end.
  EXPECT_EQ(platform_.CallCount(Service::kSetProcessorExceptionVector), 4);
}

// The exception arrives inside a step, as in a routine that the step calls; the report names
// that step, and the end of the run closes the files and gives the vectors back.
TEST(ProcessorExceptionTest, RaisesItsErrorInPlaceOfTheStepThatWasRunning) {
  struct Case {
    ProcessorException exception;
    // The exception strikes before the nth call of this service takes effect: in the overflow row
    // the first write never reaches the target, which stays "abc".
    Service before;
    int nth;
    RunError error;
    std::string_view message;
    Step step;
  };
  for (const Case& test :
       {Case{ProcessorException::kDivideError, Service::kReadHandle, 1, RunError::kDivisionByZero,
             "Division by zero", Step::kAtEndOfFile},
        Case{ProcessorException::kOverflow, Service::kWriteHandle, 1, RunError::kOverflow,
             "Overflow", Step::kWriteAt},
        Case{ProcessorException::kDivideError, Service::kCloseHandle, 1, RunError::kDivisionByZero,
             "Division by zero", Step::kCloseTarget}}) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.SetStandardOutput(HandleKind::kFile);
    dos.AddFile(kPositionListPath, "2,0\r\n");
    dos.AddFile(kTargetPath, "abc");
    platform.RaiseProcessorException(test.before, test.nth, test.exception);
    EXPECT_EQ(RunWholeProgram(platform), CodeOf(test.error)) << test.message;
    EXPECT_EQ(dos.console_output(), Report(test.message, test.step));
    // Only the row that fails in the close gets past the write, so only there has position 2 of
    // "abc" become 04h.
    const bool marked = test.step == Step::kCloseTarget;
    // The target's entry is released before its close, which the exception abandons.
    EXPECT_EQ(dos.OpenHandles(), marked ? std::vector<uint16_t>{6} : std::vector<uint16_t>{})
        << test.message;
    // The literal is split because c is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    EXPECT_EQ(dos.FileContents(kTargetPath), marked ? std::string("a\x04"
                                                                  "c")
                                                    : "abc");
    EXPECT_EQ(dos.processor_exception_vector(test.exception).handler, nullptr) << test.message;
    EXPECT_EQ(dos.critical_error_vector().handler, nullptr) << test.message;
    EXPECT_TRUE(dos.break_checking()) << test.message;
  }
}

}  // namespace
}  // namespace veldrim::testing
