// How Win32 errors become DOS outcomes, and what a run reports for them: the errors of Windows
// itself, including those that wine never gives (a read-only attribute for the superuser, a
// drive that is not ready, a full disk), staged on the simulated platform.
#include "hosts/windows/win32_error_outcome.h"

#include <windows.h>

#include <string>

#include "gtest/gtest.h"
#include "support/expected_messages.h"
#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

using Kind = DosOutcome::Kind;

// One row of the table: the first two fields go in, the others are what must come out. Fields that
// the row's kind does not use hold 0 and are not compared.
struct ClassifyCase {
  DWORD error;
  HostOperation operation;
  Kind kind;
  // As DOS numbers them.
  uint16_t dos_error;  // failures only
  // For the critical errors in the table this is 0x13 plus the critical code: 0x02 goes with 0x15,
  // and 0x0C with 0x1F.
  uint16_t extended;   // failures and critical errors
  uint8_t critical;    // critical errors only
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ClassifyCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const ClassifyCase& test_case, std::ostream* out) {
  *out << "error " << test_case.error << " operation " << static_cast<int>(test_case.operation);
}

class ClassifyWin32ErrorTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyWin32ErrorTest, GivesTheDosOutcome) {
  const ClassifyCase& test_case = GetParam();
  const DosOutcome outcome = ClassifyWin32Error(test_case.error, test_case.operation);
  // A wrong kind ends the test here, since the comparisons below are chosen by the expected kind
  // and would say nothing useful about another one.
  ASSERT_EQ(outcome.kind, test_case.kind);
  if (test_case.kind == Kind::kFailure) {
    EXPECT_EQ(CodeOf(outcome.error), test_case.dos_error);
    // The extended error tells apart failures that share a DOS error: a sharing violation and a
    // lock violation both give 5, but 0x20 and 0x21 here.
    EXPECT_EQ(CodeOf(outcome.extended), test_case.extended);
  }
  if (test_case.kind == Kind::kCriticalError) {
    EXPECT_EQ(outcome.critical_code, test_case.critical);
    EXPECT_EQ(CodeOf(outcome.extended), test_case.extended);
    // Compared with the constant, because dos_error is 0 in the rows of this kind.
    EXPECT_EQ(outcome.error, DosError::kAccessDenied) << "the failure when no handler is installed";
  }
}

constexpr auto kOpen = HostOperation::kOpen;
constexpr auto kCreate = HostOperation::kCreate;
constexpr auto kRead = HostOperation::kRead;
constexpr auto kWrite = HostOperation::kWrite;
constexpr auto kClose = HostOperation::kClose;

// The outcome depends on the error and the operation together, so some errors stand in several
// rows. ERROR_DISK_FULL, for one, is kNothingWritten for a write, failure 5 with extended error
// 0x52 for a create, and plain 5 for a close.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyWin32ErrorTest,
    ::testing::Values(
        // The DOS error codes themselves.
        ClassifyCase{ERROR_FILE_NOT_FOUND, kOpen, Kind::kFailure, 2, 2, 0},
        ClassifyCase{ERROR_PATH_NOT_FOUND, kCreate, Kind::kFailure, 3, 3, 0},
        ClassifyCase{ERROR_TOO_MANY_OPEN_FILES, kOpen, Kind::kFailure, 4, 4, 0},
        ClassifyCase{ERROR_ACCESS_DENIED, kOpen, Kind::kFailure, 5, 5, 0},
        ClassifyCase{ERROR_ACCESS_DENIED, kWrite, Kind::kFailure, 5, 5, 0},
        ClassifyCase{ERROR_INVALID_HANDLE, kClose, Kind::kFailure, 6, 6, 0},
        ClassifyCase{ERROR_INVALID_ACCESS, kOpen, Kind::kFailure, 12, 12, 0},
        ClassifyCase{ERROR_INVALID_DRIVE, kOpen, Kind::kFailure, 15, 15, 0},
        // Extended errors of an access denied.
        ClassifyCase{ERROR_SHARING_VIOLATION, kOpen, Kind::kFailure, 5, 0x20, 0},
        ClassifyCase{ERROR_LOCK_VIOLATION, kWrite, Kind::kFailure, 5, 0x21, 0},
        ClassifyCase{ERROR_LOCK_VIOLATION, kRead, Kind::kFailure, 5, 0x21, 0},
        ClassifyCase{ERROR_WRONG_DISK, kRead, Kind::kFailure, 5, 0x22, 0},
        ClassifyCase{ERROR_CANNOT_MAKE, kCreate, Kind::kFailure, 5, 0x52, 0},
        // Critical errors: the first, one between and the last.
        ClassifyCase{ERROR_WRITE_PROTECT, kWrite, Kind::kCriticalError, 0, 0x13, 0x00},
        ClassifyCase{ERROR_NOT_READY, kOpen, Kind::kCriticalError, 0, 0x15, 0x02},
        ClassifyCase{ERROR_CRC, kRead, Kind::kCriticalError, 0, 0x17, 0x04},
        ClassifyCase{ERROR_NOT_DOS_DISK, kRead, Kind::kCriticalError, 0, 0x1A, 0x07},
        ClassifyCase{ERROR_GEN_FAILURE, kClose, Kind::kCriticalError, 0, 0x1F, 0x0C},
        // A full disk: no byte written, or no room for the entry of a new file.
        ClassifyCase{ERROR_DISK_FULL, kWrite, Kind::kNothingWritten, 0, 0, 0},
        ClassifyCase{ERROR_HANDLE_DISK_FULL, kWrite, Kind::kNothingWritten, 0, 0, 0},
        ClassifyCase{ERROR_DISK_FULL, kCreate, Kind::kFailure, 5, 0x52, 0},
        ClassifyCase{ERROR_HANDLE_DISK_FULL, kCreate, Kind::kFailure, 5, 0x52, 0},
        ClassifyCase{ERROR_DISK_FULL, kClose, Kind::kFailure, 5, 5, 0},
        // The end of the data.
        ClassifyCase{ERROR_HANDLE_EOF, kRead, Kind::kEndOfData, 0, 0, 0},
        ClassifyCase{ERROR_BROKEN_PIPE, kRead, Kind::kEndOfData, 0, 0, 0},
        ClassifyCase{ERROR_BROKEN_PIPE, kWrite, Kind::kFailure, 5, 5, 0},
        // Anything else is access denied.
        ClassifyCase{ERROR_NO_DATA, kWrite, Kind::kFailure, 5, 5, 0},
        ClassifyCase{ERROR_INVALID_PARAMETER, kOpen, Kind::kFailure, 5, 5, 0}));

// A Win32 error met by one call of the run, staged on the simulated platform as the host hands
// it on: the run reports it as it would on DOS.
struct RunCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  DWORD error;
  Service service;
  // Which call of the service meets the error, counted from 1. In the table the first open is that
  // of the position list and the second that of the target.
  int nth;
  // Both rows that fail kCreateHandle set this to false, so that the run has a target to create.
  bool target_exists;
  uint8_t exit_code;
  Step step;
};

void PrintTo(const RunCase& test_case, std::ostream* out) { *out << test_case.name; }

class Win32ErrorInARunTest : public ::testing::TestWithParam<RunCase> {};

// Gives the operation that ClassifyWin32Error needs for a staged service. Each service without a
// case of its own, kOpenHandle among them, counts as an open, so a row for a further service may
// need a new case here.
HostOperation OperationOf(Service service) {
  switch (service) {
    case Service::kCreateHandle:
      return HostOperation::kCreate;
    case Service::kReadHandle:
      return HostOperation::kRead;
    case Service::kWriteHandle:
      return HostOperation::kWrite;
    case Service::kCloseHandle:
      return HostOperation::kClose;
    default:
      return HostOperation::kOpen;
  }
}

// Looks up the expected text for an exit code; a code that the list does not hold gets the general
// text.
std::string_view MessageOf(uint8_t error) {
  for (const ExpectedMessage& message : kExpectedErrorTexts) {
    if (message.code == error) return message.text;
  }
  return "Unprintable error";
}

// Classifies the row's error, stages the outcome on the chosen call, then runs the whole program
// and compares exit code and report. ERROR_NOT_READY on the second open becomes critical code
// 0x02, which is raised there and must end the run with 71 at Step::kOpenTarget.
TEST_P(Win32ErrorInARunTest, ReportsAsOnDos) {
  const RunCase& test_case = GetParam();
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetStandardOutput(HandleKind::kFile);
  // One entry is enough to bring the run to its first write, which the kWriteHandle rows need.
  dos.AddFile(kPositionListPath, "1,0\r\n");
  if (test_case.target_exists) dos.AddFile(kTargetPath, "abc");
  const DosOutcome outcome = ClassifyWin32Error(test_case.error, OperationOf(test_case.service));
  switch (outcome.kind) {
    case Kind::kFailure:
      // Both errors are passed on because the exit code can hang on the extended one: on an open,
      // access denied (5, 5) ends in 75 but a sharing violation (5, 0x20) in 70.
      platform.Refuse(test_case.service, test_case.nth, outcome.error, outcome.extended);
      break;
    case Kind::kCriticalError:
      platform.RaiseCriticalError(test_case.service, test_case.nth, outcome.critical_code,
                                  CriticalDevice::kDisk);
      break;
    case Kind::kNothingWritten:
      // Takes no service, as only writes can end this way: the call succeeds with a count of 0,
      // and the run has to notice that itself and exit with 61.
      platform.ShortWrite(test_case.nth, 0);
      break;
    case Kind::kEndOfData:
      // FAIL returns from the test, so the program is not run with nothing staged.
      FAIL() << "a read that ends the data is no error";
  }

  EXPECT_EQ(RunWholeProgram(platform), test_case.exit_code);
  // The text is looked up from the expected exit code, not the one the run gave, so a wrong code
  // cannot bring its own matching message along.
  EXPECT_EQ(dos.console_output(), Report(MessageOf(test_case.exit_code), test_case.step));
}

// The step is where the program notices the error, not the service that met it: a failed create is
// reported at kOpenTarget like a failed open, and a failed first read of the list at kAtEndOfFile.
INSTANTIATE_TEST_SUITE_P(
    Table, Win32ErrorInARunTest,
    ::testing::Values(
        RunCase{"MissingList", ERROR_FILE_NOT_FOUND, Service::kOpenHandle, 1, true, 53,
                Step::kOpenPositionList},
        RunCase{"MissingDirectory", ERROR_PATH_NOT_FOUND, Service::kOpenHandle, 1, true, 76,
                Step::kOpenPositionList},
        RunCase{"ListHeldByAnotherProgram", ERROR_SHARING_VIOLATION, Service::kOpenHandle, 1, true,
                70, Step::kOpenPositionList},
        RunCase{"ReadOnlyTarget", ERROR_ACCESS_DENIED, Service::kOpenHandle, 2, true, 75,
                Step::kOpenTarget},
        RunCase{"TargetHeldByAnotherProgram", ERROR_SHARING_VIOLATION, Service::kOpenHandle, 2,
                true, 70, Step::kOpenTarget},
        RunCase{"TargetLocked", ERROR_LOCK_VIOLATION, Service::kOpenHandle, 2, true, 70,
                Step::kOpenTarget},
        RunCase{"NoHandleLeft", ERROR_TOO_MANY_OPEN_FILES, Service::kOpenHandle, 2, true, 67,
                Step::kOpenTarget},
        RunCase{"DriveNotReady", ERROR_NOT_READY, Service::kOpenHandle, 2, true, 71,
                Step::kOpenTarget},
        RunCase{"WriteProtectedDisk", ERROR_WRITE_PROTECT, Service::kOpenHandle, 2, true, 70,
                Step::kOpenTarget},
        RunCase{"NoRoomForTheTarget", ERROR_DISK_FULL, Service::kCreateHandle, 1, false, 67,
                Step::kOpenTarget},
        RunCase{"DirectoryCannotTakeTheTarget", ERROR_CANNOT_MAKE, Service::kCreateHandle, 1, false,
                67, Step::kOpenTarget},
        RunCase{"ListRangeLocked", ERROR_LOCK_VIOLATION, Service::kReadHandle, 1, true, 70,
                Step::kAtEndOfFile},
        RunCase{"ListUnreadable", ERROR_ACCESS_DENIED, Service::kReadHandle, 1, true, 75,
                Step::kAtEndOfFile},
        RunCase{"DiskFull", ERROR_DISK_FULL, Service::kWriteHandle, 1, true, 61, Step::kWriteAt},
        RunCase{"HandleDiskFull", ERROR_HANDLE_DISK_FULL, Service::kWriteHandle, 1, true, 61,
                Step::kWriteAt},
        RunCase{"TargetRangeLocked", ERROR_LOCK_VIOLATION, Service::kWriteHandle, 1, true, 70,
                Step::kWriteAt},
        RunCase{"DataError", ERROR_CRC, Service::kWriteHandle, 1, true, 57, Step::kWriteAt},
        RunCase{"UnknownMedium", ERROR_NOT_DOS_DISK, Service::kWriteHandle, 1, true, 72,
                Step::kWriteAt},
        RunCase{"CloseFails", ERROR_GEN_FAILURE, Service::kCloseHandle, 1, true, 57,
                Step::kCloseTarget}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veldrim::testing
