#include "runtime/error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/message_table.h"
#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

TEST(MessageTableTest, EveryOrdinaryErrorHasItsTextAndOthersAreUnprintable) {
  const std::pair<uint8_t, const char*> kTexts[] = {
      {2, "Syntax error"},
      {3, "RETURN without GOSUB"},
      {4, "Out of DATA"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {9, "Subscript out of range"},
      {10, "Duplicate definition"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {19, "No RESUME"},
      {20, "RESUME without error"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {39, "CASE ELSE expected"},
      {40, "Variable required"},
      {50, "FIELD overflow"},
      {51, "Internal error"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {56, "FIELD statement active"},
      {57, "Device I/O error"},
      {58, "File already exists"},
      {59, "Bad record length"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {69, "Communication-buffer overflow"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {73, "Advanced feature unavailable"},
      {74, "Rename across disks"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {255, "Unprintable error"},
  };
  std::string expected[256];
  for (auto& text : expected) text = "Unprintable error";
  for (const auto& [number, text] : kTexts) expected[number] = text;
  for (int number = 0; number < 256; ++number) {
    EXPECT_EQ(FindMessage(static_cast<uint16_t>(0x1000 | number)), expected[number]) << number;
  }
  EXPECT_EQ(FindMessage(0x9800), "Requires DOS 2.10 or later");
  EXPECT_EQ(FindMessage(0x9801), "Unprintable error");
}

TEST(ErrorReportTest, WritesTheLineOneCharacterPerCall) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  RunTime run_time(platform);
  run_time.location = {0x0C2E, 0x00A9};
  WriteErrorReport(run_time, 62);
  const std::string expected =
      "\r\nInput past end of file in module VELDRIM  at address 0C2E:00A9\r\n";
  EXPECT_EQ(dos.console_output(), expected);
  EXPECT_EQ(platform.CallCount(Service::kDirectConsoleOutput), static_cast<int>(expected.size()));
  EXPECT_EQ(Format(platform.trace().front()), "06h DirectConsoleOutput 0Dh");
}

TEST(ErrorReportTest, NumbersWithoutTextAreUnprintableWithTheirLocation) {
  SimulatedDos dos;
  RunTime run_time(dos);
  run_time.location = {0xABCD, 0xEF01};
  WriteErrorReport(run_time, 1);
  EXPECT_EQ(dos.console_output(),
            "\r\nUnprintable error in module VELDRIM  at address ABCD:EF01\r\n");
}

// A failed run on the console: the report, then the prompt.
class ExitPromptTest : public ::testing::Test {
 protected:
  ExitPromptTest() { dos_.PressKey('x'); }

  SimulatedDos dos_;
  FaultStagingDos platform_{dos_};
  const std::string kReport = Report("File not found", Step::kOpenPositionList);
  const std::string kPrompt = "\r\nHit any key to return to system\r\n";
};

TEST_F(ExitPromptTest, FollowsTheReportOnTheConsoleAndWaitsForOneKey) {
  EXPECT_EQ(RunWholeProgram(platform_), 53);
  EXPECT_EQ(dos_.console_output(), kReport + kPrompt);
  // The key is read between the prompt's text and its closing line end.
  const std::vector<std::string> trace = FormatTrace(platform_.trace());
  const auto key = std::find(trace.begin(), trace.end(), "0Ch FlushAndReadKey");
  ASSERT_NE(key, trace.end());
  EXPECT_EQ(*(key - 1), "06h DirectConsoleOutput 6Dh");  // the "m" of "system"
  EXPECT_EQ(*(key + 1), "06h DirectConsoleOutput 0Dh");
  EXPECT_EQ(platform_.CallCount(Service::kFlushAndReadKey), 1);
}

TEST_F(ExitPromptTest, KeysTypedBeforeThePromptDoNotAnswerIt) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.TypeAhead("abc");
  // Nothing is pressed after the prompt: the run waits, which the simulator reports.
  EXPECT_THROW(RunWholeProgram(platform), std::logic_error);
  EXPECT_EQ(dos.console_output(), kReport + "\r\nHit any key to return to system");
}

TEST_F(ExitPromptTest, NotShownWhenEitherHandleIsRedirected) {
  for (auto [input, output] : {std::pair{HandleKind::kFile, HandleKind::kConsole},
                               std::pair{HandleKind::kConsole, HandleKind::kFile},
                               std::pair{HandleKind::kOtherDevice, HandleKind::kConsole},
                               std::pair{HandleKind::kConsole, HandleKind::kOtherDevice}}) {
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
  dos_.AddFile(kPositionListPath, "");
  EXPECT_EQ(RunWholeProgram(platform_), 0);
  EXPECT_EQ(dos_.console_output(), "");
  EXPECT_EQ(platform_.CallCount(Service::kFlushAndReadKey), 0);
}

TEST_F(ExitPromptTest, TwoErrorsInARowGiveTwoReportsAtOneLocationAndOnePrompt) {
  // The list read is refused; then, while the run ends, the close of the list is refused too.
  dos_.AddFile(kPositionListPath, "1,0\r\n");
  platform_.Refuse(Service::kRead, 1, 5, 5);
  platform_.Refuse(Service::kClose, 2, 5, 0x20);
  EXPECT_EQ(RunWholeProgram(platform_), 75);
  EXPECT_EQ(dos_.console_output(), Report("Path/File access error", Step::kAtEndOfFile) +
                                       Report("Permission denied", Step::kAtEndOfFile) + kPrompt);
  EXPECT_TRUE(dos_.OpenHandles().empty());
  EXPECT_EQ(dos_.FileContents(kTargetPath), "");
}

}  // namespace
}  // namespace veldrim::testing
