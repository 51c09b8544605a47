/*
 * Runs the whole program on a simulated DOS and judges it from outside, by the DOS calls it makes,
 * its console output and the bytes it leaves in the files. The position list, and where needed the
 * target file, must be staged before the run, because the program opens both itself. The wrapper
 * around the simulation records the calls, while file contents, console output and open handles
 * are read back from the simulation. Together the tests pin that position n puts the byte 04h at
 * offset n - 1 and that an error keeps the marks made before it.
 */
#include "driver/patch_run.h"

#include <gtest/gtest.h>

#include <string>

#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

TEST(PatchRunTest, GoldenTraceOfARunOnAnEmptyList) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.AddFile(kPositionListPath, "");
  EXPECT_EQ(RunWholeProgram(platform), 0);
  // The whole sequence is compared, so an added, dropped or reordered call fails the test. Handle
  // 5 is the list and 6 the target; the created file is closed before it is opened again, which is
  // why 6 comes back. The end undoes the start: 6 is closed before 5, then break checking and the
  // three vectors are set once more before termination.
  const std::vector<std::string> expected = {
      "30h GetVersion -> 5.00",
      "Environment NO87 -> absent",
      "CoprocessorPresent -> yes",
      "CoprocessorPassesTest -> yes",
      "35h GetProcessorExceptionVector 00h",
      "35h GetProcessorExceptionVector 04h",
      "3524h GetCriticalErrorVector",
      "25h SetProcessorExceptionVector 00h",
      "25h SetProcessorExceptionVector 04h",
      "2524h SetCriticalErrorVector",
      "4400h GetDeviceInformation 1 -> 80D3h",
      "4400h GetDeviceInformation 0 -> 80D3h",
      "3300h GetBreakChecking -> on",
      "3301h SetBreakChecking off",
      // The position list.
      "19h CurrentDrive -> 2",
      "47h CurrentDirectory 3 -> \"\"",
      "3Dh OpenHandle C:\\WHITE.DAT 00h -> 5",
      "4400h GetDeviceInformation 5 -> 0002h",
      // The target file, missing: created, closed and opened again.
      "19h CurrentDrive -> 2",
      "47h CurrentDirectory 3 -> \"\"",
      "3Dh OpenHandle C:\\DOOM.WAD 01h -> error 2",
      "3Ch CreateHandle C:\\DOOM.WAD 0 -> 6",
      "3Eh CloseHandle 6 -> ok",
      "3Dh OpenHandle C:\\DOOM.WAD 01h -> 6",
      "4400h GetDeviceInformation 6 -> 0002h",
      // The first end-of-file test makes the first read.
      "3Fh ReadHandle 5 512 -> 0",
      "3Eh CloseHandle 6 -> ok",
      "3Eh CloseHandle 5 -> ok",
      "3301h SetBreakChecking on",
      "25h SetProcessorExceptionVector 00h",
      "25h SetProcessorExceptionVector 04h",
      "2524h SetCriticalErrorVector",
      "4Ch Terminate 0",
  };
  EXPECT_EQ(FormatTrace(platform.trace()), expected);
  EXPECT_EQ(dos.console_output(), "");
  // The target exists after the run although no record asked for a mark, because opening it
  // creates it when it is missing.
  EXPECT_EQ(dos.FileContents(kTargetPath), "");
}

TEST(PatchRunTest, TraceOfOneRecordIsOnePositioningAndOneWrite) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.AddFile(kPositionListPath, "3,7\r\n");
  dos.AddFile(kTargetPath, "abcde");
  EXPECT_EQ(RunWholeProgram(platform), 0);
  std::vector<std::string> after_open;
  bool opened = false;
  for (const std::string& entry : FormatTrace(platform.trace())) {
    // Appending before comparing leaves out the matching entry itself, the last step of opening
    // the target, so only the record loop and the shutdown remain.
    if (opened) after_open.push_back(entry);
    if (entry == "4400h GetDeviceInformation 6 -> 0002h") opened = true;
  }
  // Position 3 becomes offset 2, and one byte is written there. The second value, 7, shows up in
  // neither the calls nor the target. The first read takes all 5 bytes of the list, and only a
  // further read that returns 0 proves its end.
  const std::vector<std::string> expected = {"3Fh ReadHandle 5 512 -> 5",
                                             "42h MoveFilePointer 6 2 -> 2",
                                             "40h WriteHandle 6 1 -> 1",
                                             "3Fh ReadHandle 5 512 -> 0",
                                             "3Eh CloseHandle 6 -> ok",
                                             "3Eh CloseHandle 5 -> ok",
                                             "3301h SetBreakChecking on",
                                             "25h SetProcessorExceptionVector 00h",
                                             "25h SetProcessorExceptionVector 04h",
                                             "2524h SetCriticalErrorVector",
                                             "4Ch Terminate 0"};
  EXPECT_EQ(after_open, expected);
  // The literal is split because "d" is a hex digit and would otherwise be taken into the \x04
  // escape.
  EXPECT_EQ(dos.FileContents(kTargetPath), std::string("ab\x04"
                                                       "de"));
}

TEST(PatchRunTest, MarksEveryListedPositionInListOrder) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.AddFile(kPositionListPath, "9,0\r\n2,1\r\n2,2\r\n12,-5\r\n1,32767\r\n");
  dos.AddFile(kTargetPath, "0123456789");
  EXPECT_EQ(RunWholeProgram(platform), 0);
  // Positions 9, 2, 2, 12 and 1 become offsets 8, 1, 1, 11 and 0. Offset 11 lies beyond the
  // 10-byte target, so the file grows to 12 bytes and the gap at offset 10 reads as zero. The
  // explicit length keeps the string from ending at that zero.
  EXPECT_EQ(dos.FileContents(kTargetPath), std::string("\x04\x04"
                                                       "234567\x04"
                                                       "9\0\x04",
                                                       12));
  std::vector<std::string> moves;
  for (const DosCall& call : platform.trace()) {
    if (call.service == Service::kMoveFilePointer) moves.push_back(Format(call));
  }
  EXPECT_EQ(moves, (std::vector<std::string>{
                       "42h MoveFilePointer 6 8 -> 8", "42h MoveFilePointer 6 1 -> 1",
                       "42h MoveFilePointer 6 1 -> 1", "42h MoveFilePointer 6 11 -> 11",
                       "42h MoveFilePointer 6 0 -> 0"}));
}

TEST(PatchRunTest, ErrorsOfTheRecordLoopShowTheirStep) {
  // The target's final bytes show how far the loop came. In "2,40000" the second value fails
  // before the write, so "abc" is untouched; in "1,0 / 0,0 / 3,0" the first mark stays and the
  // third record is never reached.
  struct LoopCase {
    std::string list;
    std::string message;
    Step step;
    std::string target_after;
  };
  // One row a case. A target's string is split after the mark byte "\x04", so that the letter
  // after it is no hex digit of the escape; the formatter would break each row there.
  // clang-format off
  const LoopCase cases[] = {
      {"2,0\r\n7", "Input past end of file", Step::kReadSecondValue, "a\x04" "c"},
      {"2,0\r\n70000%,0\r\n", "Type mismatch", Step::kReadPosition, "a\x04" "c"},
      {"2,40000\r\n", "Overflow", Step::kReadSecondValue, "abc"},
      {"1,0\r\n0,0\r\n3,0\r\n", "Bad record number", Step::kWriteAt, "\x04" "bc"},
      {"1,0\r\n-1,0\r\n", "Bad record number", Step::kWriteAt, "\x04" "bc"},
      {"-2147483648,0\r\n", "Bad record number", Step::kWriteAt, "abc"},
  };
  // clang-format on
  for (const LoopCase& test_case : cases) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.SetStandardOutput(HandleKind::kFile);
    dos.AddFile(kPositionListPath, test_case.list);
    dos.AddFile(kTargetPath, "abc");
    RunWholeProgram(platform);
    EXPECT_EQ(dos.console_output(), Report(test_case.message, test_case.step)) << test_case.list;
    EXPECT_EQ(dos.FileContents(kTargetPath), test_case.target_after) << test_case.list;
    EXPECT_EQ(dos.FileContents(kPositionListPath), test_case.list);
    // The error path has to close both files too, just as a normal end does.
    EXPECT_TRUE(dos.OpenHandles().empty());
  }
}

}  // namespace
}  // namespace veldrim::testing
