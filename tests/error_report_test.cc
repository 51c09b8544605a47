/*
 * Checks the texts of error codes, the report line built from them, and the prompt that follows a
 * report when a whole run fails. The simulated DOS holds the files, keys and console output, while
 * the fault-staging layer around it records each call and can refuse chosen ones. Tests therefore
 * set up files, keys and refusals first, then run, then compare the console text and the trace.
 * The expected console text is exact, down to the line ends.
 */
#include "runtime/error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/message_table.h"
#include "support/expected_messages.h"
#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

TEST(MessageTableTest, EveryOrdinaryErrorHasItsTextAndOthersAreUnprintable) {
  for (int number = 0; number < 256; ++number) {
    // The high byte 0x10 is the message class and the low byte the error number: 53 is looked up
    // as 0x1035. The counter is an int because a uint8_t would wrap before reaching 256.
    EXPECT_EQ(FindMessage(static_cast<uint16_t>(0x1000 | number)),
              ExpectedErrorText(static_cast<uint16_t>(number)).value_or(kUnprintableError))
        << number;
  }
}

TEST(MessageTableTest, FragmentsStartUpAndFatalMessagesHaveTheirTexts) {
  for (const ExpectedMessage& message : kExpectedFragmentTexts) {
    EXPECT_EQ(FindMessage(message.code), message.text) << HexNumber(message.code, 4);
  }
  // A code of another class, or of these classes without an entry, is unprintable.
  for (uint16_t code : {0x0035, 0x2035, 0x8000, 0x800D, 0x9801, 0x9A00, 0xFFFF}) {
    // 0x0035 and 0x2035 share their low byte with 0x1035, "File not found", so a lookup that
    // ignored the class would fail here.
    EXPECT_EQ(FindMessage(code), kUnprintableError) << HexNumber(code, 4);
  }
}

TEST(ErrorReportTest, WritesTheLineOneCharacterPerCall) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  RunTime run_time(platform);
  // Segment, then offset; the report pads each to four hex digits, so 0x00A9 appears as 00A9.
  run_time.location = {0x0C2E, 0x00A9};
  WriteErrorReport(run_time, RunError::kInputPastEndOfFile);
  const std::string expected =
      "\r\nInput past end of file in module VELDRIM  at address 0C2E:00A9\r\n";
  EXPECT_EQ(dos.console_output(), expected);
  // The line ends count too: the first call carries the carriage return, 0Dh.
  EXPECT_EQ(platform.CallCount(Service::kDirectConsoleOutput), static_cast<int>(expected.size()));
  EXPECT_EQ(Format(platform.trace().front()), "06h DirectConsoleOutput 0Dh");
}

TEST(ErrorReportTest, NumbersWithoutTextAreUnprintableWithTheirLocation) {
  SimulatedDos dos;
  RunTime run_time(dos);
  run_time.location = {0xABCD, 0xEF01};
  WriteErrorReport(run_time, static_cast<RunError>(1));
  EXPECT_EQ(dos.console_output(),
            "\r\nUnprintable error in module VELDRIM  at address ABCD:EF01\r\n");
}

// A failed run on the console: the report, then the prompt.
class ExitPromptTest : public ::testing::Test {
 protected:
  // This key is there to answer the prompt; without it a failing run on the console would end in
  // the simulator's std::logic_error.
  ExitPromptTest() { dos_.PressKey('x'); }

  SimulatedDos dos_;
  // Built from dos_, so it must stay declared after it: members are initialised in order of
  // declaration.
  FaultStagingDos platform_{dos_};
  // With no files added, opening the position list is the step that fails.
  const std::string kReport = Report("File not found", Step::kOpenPositionList);
  const std::string kPrompt = "\r\nHit any key to return to system\r\n";
};

TEST_F(ExitPromptTest, FollowsTheReportOnTheConsoleAndWaitsForOneKey) {
  EXPECT_EQ(RunWholeProgram(platform_), 53);
  EXPECT_EQ(dos_.console_output(), kReport + kPrompt);
  // The key is read between the prompt's text and its closing line end.
  const std::vector<std::string> trace = FormatTrace(platform_.trace());
  const auto key = std::find(trace.begin(), trace.end(), "0Ch FlushAndReadKey");
  // Stops the test before the neighbours of a missing entry are dereferenced.
  ASSERT_NE(key, trace.end());
  EXPECT_EQ(*(key - 1), "06h DirectConsoleOutput 6Dh");  // the "m" of "system"
  EXPECT_EQ(*(key + 1), "06h DirectConsoleOutput 0Dh");
  EXPECT_EQ(platform_.CallCount(Service::kFlushAndReadKey), 1);
}

TEST_F(ExitPromptTest, KeysTypedBeforeThePromptDoNotAnswerIt) {
  // A simulator of its own, since the fixture's already has a key pressed that would answer the
  // prompt.
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.TypeAhead("abc");
  // Nothing is pressed after the prompt: the run waits, which the simulator reports.
  EXPECT_THROW(RunWholeProgram(platform), std::logic_error);
  // The closing line end is missing because it is written only after a key has been read.
  EXPECT_EQ(dos.console_output(), kReport + "\r\nHit any key to return to system");
}

TEST_F(ExitPromptTest, NotShownWhenEitherHandleIsRedirected) {
  for (auto [input, output] : {std::pair{HandleKind::kFile, HandleKind::kConsole},
                               std::pair{HandleKind::kConsole, HandleKind::kFile},
                               std::pair{HandleKind::kOtherDevice, HandleKind::kConsole},
                               std::pair{HandleKind::kConsole, HandleKind::kOtherDevice}}) {
    // Fresh for each pair, so that console text and call counts do not add up across them. Each
    // pair redirects one handle and leaves the other on the console, which tests both conditions
    // separately.
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.SetStandardInput(input);
    dos.SetStandardOutput(output);
    EXPECT_EQ(RunWholeProgram(platform), 53);
    EXPECT_EQ(dos.console_output(), kReport);
    EXPECT_EQ(platform.CallCount(Service::kFlushAndReadKey), 0);
  }
}

TEST_F(ExitPromptTest, NotShownAfterASuccessfulRun) {
  // An empty list is valid input: the run ends with 0 and writes nothing to the console.
  dos_.AddFile(kPositionListPath, "");
  EXPECT_EQ(RunWholeProgram(platform_), 0);
  EXPECT_EQ(dos_.console_output(), "");
  EXPECT_EQ(platform_.CallCount(Service::kFlushAndReadKey), 0);
}

TEST_F(ExitPromptTest, TwoErrorsInARowGiveTwoReportsAtOneLocationAndOnePrompt) {
  // The list read is refused; then, while the run ends, the close of the list is refused too.
  dos_.AddFile(kPositionListPath, "1,0\r\n");
  platform_.Refuse(Service::kReadHandle, 1, DosError::kAccessDenied, DosError::kAccessDenied);
  platform_.Refuse(Service::kCloseHandle, 2, DosError::kAccessDenied, DosError::kSharingViolation);
  // The exit code is that of the first error, 75 for "Path/File access error", although
  // "Permission denied" is reported after it.
  EXPECT_EQ(RunWholeProgram(platform_), 75);
  EXPECT_EQ(dos_.console_output(), Report("Path/File access error", Step::kAtEndOfFile) +
                                       Report("Permission denied", Step::kAtEndOfFile) + kPrompt);
  // The refused close must not leave a handle open once the run has ended.
  EXPECT_TRUE(dos_.OpenHandles().empty());
  EXPECT_EQ(dos_.FileContents(kTargetPath), "");
}

}  // namespace
}  // namespace veldrim::testing
