/*
 * Runs the whole program on a simulated DOS and makes a chosen service call fail with a critical
 * error, to check which error number and report come out. SimulatedDos holds the files, handles,
 * version and console; FaultStagingDos wraps it, raises the staged errors and records the trace.
 * Files and faults must be set up before RunWholeProgram, and the checks read both objects
 * afterwards. The table varies the error code, device and DOS version for a failing write, while
 * the single tests place the error in other calls, including those made while another error is
 * being handled.
 */
#include "runtime/critical_error_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

// A run of one record whose write meets a critical error.
struct CriticalCase {
  // The extended error is this code plus kCriticalExtendedErrorBase: 02h shows up as 15h and 0Dh
  // as 20h.
  uint8_t error_code;
  // Can decide the result for the same code: 02h gives 71 for a disk but 24 for a character
  // device.
  CriticalDevice device;
  uint8_t dos_major;
  // The value RunWholeProgram returns, which is the number of the reported error.
  uint16_t expected_error;
  std::string expected_message;
};

// The `count` calls that follow the first of `line` in the trace, as lines.
std::vector<std::string> TraceAfter(const FaultStagingDos& platform, const std::string& line,
                                    size_t count) {
  const std::vector<std::string> trace = FormatTrace(platform.trace());
  auto found = std::find(trace.begin(), trace.end(), line);
  // Returned as an entry so that a failed comparison shows the line that was searched for instead
  // of an empty list.
  if (found == trace.end()) return {"(not found) " + line};
  ++found;
  // Clamped to what is left, so a trace that ends early gives a shorter list instead of a read
  // past its end.
  return {found, found + std::min<size_t>(count, trace.end() - found)};
}

// The int{} conversions matter: a uint8_t would be streamed as a character, not as a number.
void PrintTo(const CriticalCase& test_case, std::ostream* out) {
  *out << "code " << int{test_case.error_code}
       << (test_case.device == CriticalDevice::kDisk ? " disk" : " character") << " DOS "
       << int{test_case.dos_major};
}

class CriticalErrorTest : public ::testing::TestWithParam<CriticalCase> {};

TEST_P(CriticalErrorTest, ChoosesTheErrorOfTheTable) {
  const CriticalCase& test_case = GetParam();
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetVersion(test_case.dos_major, 30);
  dos.SetStandardOutput(HandleKind::kFile);
  // The second record would cause another write if the run went on after the error; the call count
  // at the end shows that it does not.
  dos.AddFile(kPositionListPath, "1,0\r\n2,0\r\n");
  dos.AddFile(kTargetPath, "abc");
  // The 1 selects the first call of the service, counted from the start of the run.
  platform.RaiseCriticalError(Service::kWriteHandle, 1, test_case.error_code, test_case.device);

  EXPECT_EQ(RunWholeProgram(platform), test_case.expected_error);
  EXPECT_EQ(dos.console_output(), Report(test_case.expected_message, Step::kWriteAt));
  EXPECT_EQ(dos.FileContents(kTargetPath), "abc");
  EXPECT_TRUE(dos.OpenHandles().empty());

  // Calls expected right after the failed write, in order. Code 02h under DOS 5 gives "59h
  // GetExtendedError -> 15h" and "30h GetVersion -> 5.30"; code 00h puts the disk reset before
  // these two.
  std::vector<std::string> handler_calls;
  if (test_case.error_code == 0) handler_calls.push_back("0Dh DiskReset");
  if (test_case.dos_major >= 3) {
    handler_calls.push_back("59h GetExtendedError -> " +
                            HexNumber(test_case.error_code + kCriticalExtendedErrorBase, 2));
  }
  handler_calls.push_back("30h GetVersion -> " + std::to_string(test_case.dos_major) + ".30");
  const std::string device = test_case.device == CriticalDevice::kDisk ? "disk" : "character";
  // The searched line must match the trace format to the letter. Asking for as many calls as are
  // expected leaves the later cleanup out of the comparison.
  EXPECT_EQ(TraceAfter(platform,
                       "40h WriteHandle 6 1 -> critical " + HexNumber(test_case.error_code, 2) +
                           " " + device,
                       handler_calls.size()),
            handler_calls);
  EXPECT_EQ(platform.CallCount(Service::kWriteHandle), 1) << "the failed call is never retried";
}

constexpr CriticalDevice kDisk = CriticalDevice::kDisk;
constexpr CriticalDevice kCharacter = CriticalDevice::kCharacter;

// Extended errors 20h and 21h win over the device: 0Eh on a character device gives 70, not the 57
// that 0Ch gives there.
INSTANTIATE_TEST_SUITE_P(
    Table, CriticalErrorTest,
    ::testing::Values(CriticalCase{0x00, kDisk, 5, 70, "Permission denied"},
                      CriticalCase{0x01, kDisk, 5, 68, "Device unavailable"},
                      CriticalCase{0x09, kCharacter, 5, 27, "Out of paper"},
                      CriticalCase{0x0A, kDisk, 5, 25, "Device fault"},
                      CriticalCase{0x02, kDisk, 5, 71, "Disk not ready"},
                      CriticalCase{0x07, kDisk, 5, 72, "Disk-media error"},
                      CriticalCase{0x0C, kDisk, 5, 57, "Device I/O error"},
                      CriticalCase{0x04, kDisk, 5, 57, "Device I/O error"},
                      CriticalCase{0x02, kCharacter, 5, 24, "Device timeout"},
                      CriticalCase{0x0C, kCharacter, 5, 57, "Device I/O error"},
                      // 0Dh and 0Eh give the extended errors 20h and 21h: sharing failures.
                      CriticalCase{0x0D, kDisk, 5, 70, "Permission denied"},
                      CriticalCase{0x0E, kCharacter, 3, 70, "Permission denied"},
                      CriticalCase{0x02, kCharacter, 3, 24, "Device timeout"}));

TEST(CriticalErrorHandlerTest, UnderDos2TheExtendedErrorIsNotAsked) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetVersion(2, 10);
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, "1,0\r\n");
  // The device information of the list, after that of handles 1 and 0.
  platform.RaiseCriticalError(Service::kGetDeviceInformation, 3, 0x0D, CriticalDevice::kDisk);
  // The same 0Dh on a disk gives 70 in the table under DOS 5; without the extended error it ends
  // as 57.
  EXPECT_EQ(RunWholeProgram(platform), 57);
  EXPECT_EQ(platform.CallCount(Service::kGetExtendedError), 0);
  EXPECT_EQ(dos.console_output(), Report("Device I/O error", Step::kOpenPositionList));
}

TEST(CriticalErrorHandlerTest, CriticalErrorDuringTheDiskResetIsIgnored) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, "1,0\r\n");
  platform.RaiseCriticalError(Service::kWriteHandle, 1, 0x00, CriticalDevice::kDisk);
  // Strikes while the write error is being handled. On its own, 02h on a disk would give 71, so
  // the 70 below shows that the first error is kept.
  platform.RaiseCriticalError(Service::kDiskReset, 1, 0x02, CriticalDevice::kDisk);
  EXPECT_EQ(RunWholeProgram(platform), 70);
  EXPECT_EQ(dos.console_output(), Report("Permission denied", Step::kWriteAt));
  EXPECT_EQ(platform.CallCount(Service::kDiskReset), 1);
}

TEST(CriticalErrorHandlerTest, CloseOfTheJustCreatedHandleIsRepeated) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetStandardOutput(HandleKind::kFile);
  // An empty list and no target file: the run creates the target, and the first close is that of
  // the new handle.
  dos.AddFile(kPositionListPath, "");
  platform.RaiseCriticalError(Service::kCloseHandle, 1, 0x02, CriticalDevice::kDisk);
  EXPECT_EQ(RunWholeProgram(platform), 71);
  EXPECT_EQ(dos.console_output(), Report("Disk not ready", Step::kOpenTarget));
  // The handler's two queries come first, then the close of the same handle 6 again, this time
  // with success. The version reads 5.00 because this test sets none.
  EXPECT_EQ(TraceAfter(platform, "3Eh CloseHandle 6 -> critical 02h disk", 3),
            (std::vector<std::string>{"59h GetExtendedError -> 15h", "30h GetVersion -> 5.00",
                                      "3Eh CloseHandle 6 -> ok"}));
  EXPECT_TRUE(dos.OpenHandles().empty());
  // The new file stays on the disk, empty.
  EXPECT_EQ(dos.FileContents(kTargetPath), "");
}

TEST(CriticalErrorHandlerTest, CriticalErrorWhileEndingReportsAgain) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetStandardOutput(HandleKind::kFile);
  // Position 0 is refused with error 63, which starts the ending of the run.
  dos.AddFile(kPositionListPath, "0,0\r\n");
  dos.AddFile(kTargetPath, "");
  // The list is closed first when the run ends after the bad position.
  platform.RaiseCriticalError(Service::kCloseHandle, 1, 0x0C, CriticalDevice::kDisk);
  // The later device error is reported too but does not replace the returned number, which stays
  // 63 rather than 57.
  EXPECT_EQ(RunWholeProgram(platform), 63);
  EXPECT_EQ(dos.console_output(), Report("Bad record number", Step::kWriteAt) +
                                      Report("Device I/O error", Step::kWriteAt));
  EXPECT_EQ(platform.CallCount(Service::kCloseHandle), 2);
}

}  // namespace
}  // namespace veldrim::testing
