#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/error_locations.h"
#include "driver/patch_run.h"
#include "driver/program.h"
#include "platform/dos_services_wrapper.h"
#include "runtime/run_startup.h"
#include "runtime/terminate_run.h"
#include "support/program_harness.h"

// The patch run hands on the marks of the records that lie whole in the list's buffer as one run.
// It must end every list and every fault exactly as a run that reads and writes record by record:
// the same calls in the same order, the same report, the same bytes.
namespace veldrim::testing {
namespace {

// The run of the program before its marks went in runs, kept here as the reference: each record
// read by its five calls and written at once.
void RecordByRecord(Program& program) {
  RunTime& run_time = program.run_time;
  EnterStep(run_time, Step::kOpenPositionList);
  program.files.OpenFile("white.dat", 2, kNoRecordLength, ModeWord{0x0001});
  EnterStep(run_time, Step::kOpenTarget);
  program.files.OpenFile("doom.wad", 1, kNoRecordLength, ModeWord{0x0220});
  EnterStep(run_time, Step::kMakeMarkString);
  const std::array<uint8_t, 1> mark = {4};
  int32_t position = 0;
  int16_t second_value = 0;
  for (;;) {
    EnterStep(run_time, Step::kAtEndOfFile);
    if (program.reader.AtEndOfFile(2) != 0) break;
    EnterStep(run_time, Step::kBeginItemInput);
    program.reader.BeginItemInput(2);
    EnterStep(run_time, Step::kReadPosition);
    program.reader.ReadLongItem(position);
    EnterStep(run_time, Step::kReadSecondValue);
    program.reader.ReadIntegerItem(second_value);
    EnterStep(run_time, Step::kEndItemInput);
    program.reader.EndItemInput();
    EnterStep(run_time, Step::kWriteAt);
    program.writer.WriteAt(1, position, mark);
  }
  EnterStep(run_time, Step::kCloseTarget);
  const int16_t target[] = {1};
  program.files.CloseFiles(target);
  EnterStep(run_time, Step::kClosePositionList);
  const int16_t list[] = {2};
  program.files.CloseFiles(list);
  EnterStep(run_time, Step::kEndRun);
  EndRun(run_time);
}

// Counts the marks of each run handed to it, and serves the run mark by mark below.
class RunsCounted final : public DosServicesWrapper<RunsCounted> {
 public:
  using DosServicesWrapper::DosServicesWrapper;
  MarksWritten WriteMarks(uint16_t handle, std::span<const uint32_t> offsets,
                          uint8_t byte) override {
    longest_run_ = std::max(longest_run_, offsets.size());
    return DosServices::WriteMarks(handle, offsets, byte);
  }
  size_t longest_run() const { return longest_run_; }

 private:
  size_t longest_run_ = 0;
};

enum class Fault { kNone, kMoveRefused, kWriteRefused, kShortWrite, kWriteProtected };

struct Outcome {
  uint8_t exit_code = 0;
  std::vector<std::string> trace;
  std::string console;
  std::string target;
  size_t longest_run = 0;
};

Outcome RunWith(const std::string& list, Fault fault, int nth, bool in_runs) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  // An error's report then ends the run without waiting for a key.
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, list);
  dos.AddFile(kTargetPath, std::string(4096, 'a'));
  switch (fault) {
    case Fault::kNone:
      break;
    case Fault::kMoveRefused:
      platform.Refuse(Service::kMoveFilePointer, nth, DosError::kInvalidHandle,
                      DosError::kInvalidHandle);
      break;
    case Fault::kWriteRefused:
      platform.Refuse(Service::kWriteHandle, nth, DosError::kAccessDenied, DosError::kAccessDenied);
      break;
    case Fault::kShortWrite:
      platform.ShortWrite(nth, 0);
      break;
    case Fault::kWriteProtected:
      platform.RaiseCriticalError(Service::kWriteHandle, nth, 0x00, CriticalDevice::kDisk);
      break;
  }
  RunsCounted counted(platform);
  Outcome outcome;
  outcome.exit_code = RunUntilTerminate(platform, [&] {
    if (in_runs) {
      RunProgram(counted);
    }
    Program program(counted);
    EnterStep(program.run_time, Step::kStartup);
    RunStartup(program.run_time);
    RecordByRecord(program);
  });
  outcome.trace = FormatTrace(platform.trace());
  outcome.console = dos.console_output();
  outcome.target = dos.FileContents(kTargetPath).value_or("");
  outcome.longest_run = counted.longest_run();
  return outcome;
}

// 300 records of positions of one to four digits: more than a block of them, ending at every
// byte of a block somewhere, with `odd` put in as record `index` (from 0).
std::string ListWith(const std::string& odd, int index) {
  std::string list;
  for (int record = 0; record < 300; ++record) {
    if (record == index) {
      list += odd;
    } else {
      list += std::to_string((record * 37) % 4000 + 1) + "," + std::to_string(record % 10) + "\r\n";
    }
  }
  return list;
}

struct Case {
  const char* name;
  const char* odd;  // a record that the runs leave to the five calls; "" for none
  int index;
  Fault fault;
  int nth;  // the call of that service that the fault takes
};

void PrintTo(const Case& test, std::ostream* stream) { *stream << test.name; }

class MarkRunsTest : public ::testing::TestWithParam<Case> {};

TEST_P(MarkRunsTest, EndAsRecordByRecord) {
  const Case& test_case = GetParam();
  const std::string list = ListWith(test_case.odd, test_case.index);
  const Outcome reference = RunWith(list, test_case.fault, test_case.nth, /*in_runs=*/false);
  const Outcome runs = RunWith(list, test_case.fault, test_case.nth, /*in_runs=*/true);
  EXPECT_EQ(runs.exit_code, reference.exit_code);
  EXPECT_EQ(runs.console, reference.console);
  EXPECT_EQ(runs.target, reference.target);
  EXPECT_EQ(runs.trace, reference.trace);
  // The reference writes record by record; the runs must really be runs where the run gets past
  // its first record, which the first read brings.
  EXPECT_EQ(reference.longest_run, 0u);
  if (test_case.index != 0 && test_case.nth != 1) {
    EXPECT_GT(runs.longest_run, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MarkRunsTest,
    ::testing::Values(Case{"Plain", "", -1, Fault::kNone, 0},
                      Case{"PositionZeroFirst", "0,1\r\n", 0, Fault::kNone, 0},
                      Case{"PositionZeroInsideTheFirstBlock", "0,1\r\n", 20, Fault::kNone, 0},
                      Case{"NegativePositionInTheSecondBlock", "-7,1\r\n", 70, Fault::kNone, 0},
                      Case{"SecondValueOverflows", "5,40000\r\n", 33, Fault::kNone, 0},
                      Case{"SecondValueNotANumber", "5,x\r\n", 90, Fault::kNone, 0},
                      Case{"DecimalPositionRoundsAndGoesOn", "12.5,1\r\n", 15, Fault::kNone, 0},
                      Case{"LongFieldAcrossABlock",
                           "                                        7,1\r\n", 45, Fault::kNone, 0},
                      Case{"EndsAtASubstitute", "9,1\x1A", 120, Fault::kNone, 0},
                      Case{"MoveRefusedFirst", "", -1, Fault::kMoveRefused, 1},
                      Case{"MoveRefusedInsideARun", "", -1, Fault::kMoveRefused, 17},
                      Case{"MoveRefusedInTheSecondBlock", "", -1, Fault::kMoveRefused, 64},
                      Case{"WriteRefusedInsideARun", "", -1, Fault::kWriteRefused, 30},
                      Case{"WriteRefusedRightAfterAnOddRecord", "3.0,1\r\n", 40,
                           Fault::kWriteRefused, 41},
                      Case{"ShortWriteInsideARun", "", -1, Fault::kShortWrite, 12},
                      Case{"ShortWriteAtTheLastMark", "", -1, Fault::kShortWrite, 300},
                      Case{"WriteProtectedInsideARun", "", -1, Fault::kWriteProtected, 25}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veldrim::testing
