/*
 * Checks how the program opens and closes its position list and its target, and which error each
 * refusal by DOS turns into. SimulatedDos holds the files and handles; FaultStagingDos lies over
 * it, refuses chosen calls and keeps the trace that the tests read back. The first tests run the
 * whole program and compare exit code, report and files left behind. The later ones start the run
 * time themselves and call the file table directly, where an error raised ends the run and is seen
 * as its exit code.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver/program.h"
#include "runtime/error_numbers.h"
#include "runtime/run_startup.h"
#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

// Stages a case on the simulated DOS or on the platform over it.
using Staging = std::function<void(SimulatedDos&, FaultStagingDos&)>;

// The whole formatted line must match, so service, arguments and result are checked together;
// where in the trace it stands is not.
bool TraceHas(const FaultStagingDos& platform, const std::string& line) {
  for (const DosCall& call : platform.trace()) {
    if (Format(call) == line) return true;
  }
  return false;
}

// One row of the failure table of the two opens: the platform as staged, the error raised, and
// the step whose location the report shows.
struct OpenFailureCase {
  // Names the test in the suite, so it must be unique and hold only letters and digits.
  std::string label;
  uint8_t dos_major;
  // Runs after the list is in place and before the program starts.
  Staging stage;
  // The run-time error number, which is also the exit code of the program.
  uint16_t expected_error;
  // The text the report shows for that error.
  std::string expected_message;
  Step expected_step;
  bool target_may_exist;  // the create succeeded before the failure
  // Leaves the list out of the simulated files, so that its open fails without any staged refusal.
  bool list_missing = false;
};

// GoogleTest finds this by the type of its argument and prints the label in place of the bytes of
// the struct.
void PrintTo(const OpenFailureCase& test_case, std::ostream* out) { *out << test_case.label; }

class OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailureTest, ReportsTheErrorOfTheTableAndClosesEverything) {
  const OpenFailureCase& test_case = GetParam();
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  // Gives version 2.10 for the DOS 2 rows and 3.30 or 5.30 for the others.
  dos.SetVersion(test_case.dos_major, test_case.dos_major == 2 ? 10 : 30);
  // With the output in a file, the error's report ends the run without waiting for a key.
  dos.SetStandardOutput(HandleKind::kFile);
  if (!test_case.list_missing) dos.AddFile(kPositionListPath, "1,0\r\n");
  test_case.stage(dos, platform);

  EXPECT_EQ(RunWholeProgram(platform), test_case.expected_error);
  EXPECT_EQ(dos.console_output(), Report(test_case.expected_message, test_case.expected_step));
  EXPECT_TRUE(dos.OpenHandles().empty());
  if (!test_case.list_missing) {
    // A failed open must leave the list's bytes as they were.
    EXPECT_EQ(dos.FileContents(kPositionListPath), "1,0\r\n");
  }
  if (!test_case.target_may_exist) {
    // nullopt means that there is no such file, which an empty file would not satisfy.
    EXPECT_EQ(dos.FileContents(kTargetPath), std::nullopt) << "a failed run wrote the target";
  } else {
    // The target must exist and be empty. The substitute text keeps a missing file from passing as
    // an empty one. The row with a read-only target comes here too: its empty file is there before
    // the run.
    EXPECT_EQ(dos.FileContents(kTargetPath).value_or("(missing)"), "");
  }
  // The extended error is asked for only where DOS has it.
  if (test_case.dos_major < 3) {
    EXPECT_EQ(platform.CallCount(Service::kGetExtendedError), 0);
  }
}

// For rows whose failure comes from the DOS version or the missing list alone.
void Nothing(SimulatedDos&, FaultStagingDos&) {}

// The Nth call of `service` refused, by default that call alone, with the DOS error and the
// extended error as DOS numbers them.
Staging Refusal(Service service, int nth, uint16_t dos_error, uint16_t extended_error,
                FaultSpan span = FaultSpan::kOnce) {
  // Captures by value, because the staging runs long after this function has returned and its
  // parameters are gone.
  return [=](SimulatedDos&, FaultStagingDos& platform) {
    // Calls are counted for each service apart. For OpenHandle, call 1 is the list, call 2 the
    // target, and call 3 the target again after it was created; CloseHandle call 1 is the close of
    // the newly created target.
    platform.Refuse(service, nth, static_cast<DosError>(dos_error),
                    static_cast<DosError>(extended_error), span);
  };
}

// The same DOS error can end in different run-time errors. DOS error 5 gives 70 when the extended
// error is 20h or 21h and 75 when it is 5; under DOS 2 the extended error is not asked for, so 5
// with 20h staged gives 75. An unlisted error such as 12 becomes 53 for the list but 75 for the
// target, and error 3 becomes 76 from an open but 75 from the create. Rows that fail after the
// create expect an empty target to be left.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailureTest,
    ::testing::Values(
        // The position list.
        OpenFailureCase{"ListMissing", 5, Nothing, 53, "File not found", Step::kOpenPositionList,
                        false, true},
        OpenFailureCase{"ListPathNotFound", 5, Refusal(Service::kOpenHandle, 1, 3, 3), 76,
                        "Path not found", Step::kOpenPositionList, false},
        OpenFailureCase{"ListSharingViolation", 5, Refusal(Service::kOpenHandle, 1, 5, 0x20), 70,
                        "Permission denied", Step::kOpenPositionList, false},
        OpenFailureCase{"ListLockViolation", 5, Refusal(Service::kOpenHandle, 1, 5, 0x21), 70,
                        "Permission denied", Step::kOpenPositionList, false},
        OpenFailureCase{"ListAccessDenied", 5, Refusal(Service::kOpenHandle, 1, 5, 5), 75,
                        "Path/File access error", Step::kOpenPositionList, false},
        OpenFailureCase{"ListAccessDeniedDos2", 2, Refusal(Service::kOpenHandle, 1, 5, 0x20), 75,
                        "Path/File access error", Step::kOpenPositionList, false},
        OpenFailureCase{"ListTooManyOpenFiles", 5, Refusal(Service::kOpenHandle, 1, 4, 4), 67,
                        "Too many files", Step::kOpenPositionList, false},
        OpenFailureCase{"ListOtherError", 5, Refusal(Service::kOpenHandle, 1, 12, 12), 53,
                        "File not found", Step::kOpenPositionList, false},
        OpenFailureCase{"ListDirectoryUnreadable", 5,
                        Refusal(Service::kCurrentDirectory, 1, 15, 15, FaultSpan::kFromThenOn), 68,
                        "Device unavailable", Step::kOpenPositionList, false},
        // The target file.
        OpenFailureCase{"TargetUnderDos2", 2, Nothing, 73, "Advanced feature unavailable",
                        Step::kOpenTarget, false},
        OpenFailureCase{"TargetPathNotFound", 5, Refusal(Service::kOpenHandle, 2, 3, 3), 76,
                        "Path not found", Step::kOpenTarget, false},
        OpenFailureCase{"TargetSharingViolation", 3, Refusal(Service::kOpenHandle, 2, 5, 0x20), 70,
                        "Permission denied", Step::kOpenTarget, false},
        OpenFailureCase{"TargetAccessDenied", 3, Refusal(Service::kOpenHandle, 2, 5, 5), 75,
                        "Path/File access error", Step::kOpenTarget, false},
        OpenFailureCase{
            "TargetReadOnly", 5,
            [](SimulatedDos& dos, FaultStagingDos&) { dos.AddFile(kTargetPath, "", true); }, 75,
            "Path/File access error", Step::kOpenTarget, true},
        OpenFailureCase{"TargetTooManyOpenFiles", 5, Refusal(Service::kOpenHandle, 2, 4, 4), 67,
                        "Too many files", Step::kOpenTarget, false},
        OpenFailureCase{"TargetOtherError", 5, Refusal(Service::kOpenHandle, 2, 12, 12), 75,
                        "Path/File access error", Step::kOpenTarget, false},
        OpenFailureCase{"CreateDirectoryFull", 5,
                        [](SimulatedDos& dos, FaultStagingDos&) { dos.SetDirectoryFull(true); }, 67,
                        "Too many files", Step::kOpenTarget, false},
        OpenFailureCase{"CreateAccessDenied", 5, Refusal(Service::kCreateHandle, 1, 5, 5), 75,
                        "Path/File access error", Step::kOpenTarget, false},
        OpenFailureCase{"CreateFileNotFound", 5, Refusal(Service::kCreateHandle, 1, 2, 2), 53,
                        "File not found", Step::kOpenTarget, false},
        OpenFailureCase{"CreateTooManyOpenFiles", 5, Refusal(Service::kCreateHandle, 1, 4, 4), 67,
                        "Too many files", Step::kOpenTarget, false},
        OpenFailureCase{"CreateOtherError", 5, Refusal(Service::kCreateHandle, 1, 3, 3), 75,
                        "Path/File access error", Step::kOpenTarget, false},
        OpenFailureCase{"CreatedHandleCloseLocked", 5, Refusal(Service::kCloseHandle, 1, 5, 0x21),
                        70, "Permission denied", Step::kOpenTarget, true},
        OpenFailureCase{"CreatedHandleCloseRefused", 5, Refusal(Service::kCloseHandle, 1, 6, 6), 75,
                        "Path/File access error", Step::kOpenTarget, true},
        OpenFailureCase{"OpenAgainSharingViolation", 5, Refusal(Service::kOpenHandle, 3, 5, 0x20),
                        70, "Permission denied", Step::kOpenTarget, true},
        OpenFailureCase{"OpenAgainFileNotFound", 5, Refusal(Service::kOpenHandle, 3, 2, 2), 53,
                        "File not found", Step::kOpenTarget, true},
        OpenFailureCase{"OpenAgainTooManyOpenFiles", 5, Refusal(Service::kOpenHandle, 3, 4, 4), 67,
                        "Too many files", Step::kOpenTarget, true},
        OpenFailureCase{"OpenAgainOtherError", 5, Refusal(Service::kOpenHandle, 3, 12, 12), 75,
                        "Path/File access error", Step::kOpenTarget, true}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& info) { return info.param.label; });

TEST(OpenFileTest, TargetUnderDos2FailsBeforeAnyDosCallOfItsOwn) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetVersion(2, 11);
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, "");
  EXPECT_EQ(RunWholeProgram(platform), CodeOf(RunError::kAdvancedFeatureUnavailable));
  // The one open and the one question for the current drive belong to the list; the target is
  // refused before it makes either call.
  EXPECT_EQ(platform.CallCount(Service::kOpenHandle), 1);
  EXPECT_EQ(platform.CallCount(Service::kCurrentDrive), 1);
}

TEST(OpenFileTest, MissingTargetIsCreatedClosedAndOpenedAgainWriteOnly) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.ChangeDirectory("GAMES");
  dos.AddDirectory("C:\\GAMES");
  // An empty list gives no marks, so the run succeeds and the new target stays empty.
  dos.AddFile("C:\\GAMES\\WHITE.DAT", "");
  EXPECT_EQ(RunWholeProgram(platform), 0);
  EXPECT_EQ(dos.FileContents("C:\\GAMES\\DOOM.WAD").value_or("(missing)"), "");
  // The list holds handle 5, so the create gets 6. Closing it frees that number, and the second
  // open gets 6 again. Access code 01h is write only, and both names are completed from the
  // current directory.
  EXPECT_TRUE(TraceHas(platform, "3Dh OpenHandle C:\\GAMES\\DOOM.WAD 01h -> error 2"));
  EXPECT_TRUE(TraceHas(platform, "3Ch CreateHandle C:\\GAMES\\DOOM.WAD 0 -> 6"));
  EXPECT_TRUE(TraceHas(platform, "3Eh CloseHandle 6 -> ok"));
  EXPECT_TRUE(TraceHas(platform, "3Dh OpenHandle C:\\GAMES\\DOOM.WAD 01h -> 6"));
  EXPECT_EQ(dos.console_output(), "");
}

// Direct use of the file table, after a start-up on the simulated platform.
class FileTableTest : public ::testing::Test {
 protected:
  // Start-up is run here so that each test can open files at once. The first three files opened
  // then get handles 5, 6 and 7, which the expected trace lines rely on.
  FileTableTest() {
    dos_.SetStandardOutput(HandleKind::kFile);
    dos_.AddFile("C:\\A.DAT", "a");
    dos_.AddFile("C:\\B.DAT", "b");
    dos_.AddFile("C:\\C.DAT", "c");
    RunStartup(program_.run_time);
  }

  // The default mode word opens for sequential input; 0x0220 opens for binary access. No record
  // length is given, so the table picks one itself.
  void Open(const char* name, int16_t file_number, uint16_t mode = 0x0001) {
    program_.files.OpenFile(name, file_number, kNoRecordLength, ModeWord{mode});
  }

  // Gives the closes in the order they were made, refused ones and those made by the end of the
  // run included.
  std::vector<std::string> ClosesInTrace() const {
    std::vector<std::string> closes;
    for (const DosCall& call : platform_.trace()) {
      if (call.service == Service::kCloseHandle) closes.push_back(Format(call));
    }
    return closes;
  }

  // The order of these members matters: the platform refers to the simulated DOS and the program
  // to the platform, so each must be built before, and destroyed after, the one that uses it.
  SimulatedDos dos_;
  FaultStagingDos platform_{dos_};
  Program program_{platform_};
};

TEST_F(FileTableTest, EntriesHoldModeRecordLengthPathAndFlags) {
  Open("a.dat", 2);
  Open("b.dat", 1, 0x0220);
  const FileEntry* list = program_.files.FindOpenFile(2);
  const FileEntry* target = program_.files.FindOpenFile(1);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(program_.files.FindOpenFile(3), nullptr);
  EXPECT_EQ(list->mode, kModeSequentialInput);
  // With no length asked for, a file read in sequence gets 512 and a binary one gets 1.
  EXPECT_EQ(list->record_length, 512);
  EXPECT_EQ(list->flags, kFlagDataMayFollow);
  EXPECT_EQ(std::string(list->qualified_path.view()), "C:\\A.DAT");
  EXPECT_EQ(target->mode, kModeBinary);
  EXPECT_EQ(target->record_length, 1);
  EXPECT_EQ(target->current_position, 0);
  // Opening a file does not make it the current one.
  EXPECT_EQ(program_.files.current_file(), nullptr);
}

TEST(FileTableChecksTest, ChecksBeforeTheOpenRaiseWithoutCallingDos) {
  struct Refusal {
    const char* name;
    int16_t file_number;
    int16_t record_length;
    RunError expected_error;
  };
  using enum RunError;
  // File 2 is already open when each row is tried. The rows for 0 and 256 lie just outside the
  // range of file numbers. The device name under number 2 raises "already open" and under number 3
  // "device unavailable", so the number is checked before the device.
  const Refusal refusals[] = {
      {"", 3, -1, kBadFileNameOrNumber},        {"b.dat", 0, -1, kBadFileNameOrNumber},
      {"b.dat", 256, -1, kBadFileNameOrNumber}, {"b.dat", 2, -1, kFileAlreadyOpen},
      {"b.dat", 3, 0, kIllegalFunctionCall},    {"lpt1:", 3, -1, kDeviceUnavailable},
      {"Pipe:x", 3, -1, kDeviceUnavailable},    {"lpt1:", 2, -1, kFileAlreadyOpen},
      {"b*.dat", 3, -1, kBadFileName},
  };
  for (const Refusal& refusal : refusals) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.SetStandardOutput(HandleKind::kFile);
    dos.AddFile("C:\\A.DAT", "a");
    dos.AddFile("C:\\B.DAT", "b");
    Program program(platform);
    int opens_before = 0;
    const std::optional<uint8_t> exit_code = ExitCodeOf([&] {
      RunStartup(program.run_time);
      program.files.OpenFile("a.dat", 2, kNoRecordLength, ModeWord{0x0001});
      // Taken after the first open, so that only opens made by the refused call would show. The
      // end of the run makes calls of its own, so the count is kept to this service.
      opens_before = platform.CallCount(Service::kOpenHandle);
      program.files.OpenFile(refusal.name, refusal.file_number, refusal.record_length,
                             ModeWord{0x0001});
    });
    // An empty optional equals no code, so a call that raises nothing fails here too.
    EXPECT_EQ(exit_code, CodeOf(refusal.expected_error))
        << refusal.name << " " << refusal.file_number;
    EXPECT_EQ(platform.CallCount(Service::kOpenHandle), opens_before) << refusal.name;
  }
}

TEST_F(FileTableTest, OneFileMayBeOpenForInputUnderSeveralNumbers) {
  Open("a.dat", 2);
  Open("a.dat", 3);
  // Each open gets a DOS handle of its own, so closing one number leaves the other usable.
  EXPECT_NE(program_.files.FindOpenFile(2)->handle, program_.files.FindOpenFile(3)->handle);
}

TEST_F(FileTableTest, CloseFilesClosesInListOrderAndSkipsNumbersNotOpen) {
  Open("a.dat", 1);
  Open("b.dat", 2);
  Open("c.dat", 3);
  // The files hold handles 5, 6 and 7 in the order opened. The list closes 7 first, passes over 9
  // without an error, then closes 5, and file 2 stays open.
  const int16_t numbers[] = {3, 9, 1};
  program_.files.CloseFiles(numbers);
  EXPECT_EQ(ClosesInTrace(),
            (std::vector<std::string>{"3Eh CloseHandle 7 -> ok", "3Eh CloseHandle 5 -> ok"}));
  EXPECT_EQ(program_.files.FindOpenFile(1), nullptr);
  EXPECT_NE(program_.files.FindOpenFile(2), nullptr);
  EXPECT_EQ(program_.files.FindOpenFile(3), nullptr);
}

TEST_F(FileTableTest, EmptyListClosesEveryFile) {
  Open("a.dat", 4);
  Open("b.dat", 2);
  // An empty list means all files, not none.
  program_.files.CloseFiles({});
  EXPECT_EQ(ClosesInTrace().size(), 2u);
  EXPECT_TRUE(dos_.OpenHandles().empty());
  EXPECT_EQ(program_.files.FindOpenFile(4), nullptr);
  EXPECT_EQ(program_.files.FindOpenFile(2), nullptr);
}

TEST_F(FileTableTest, RefusedCloseReleasesTheEntryClosesAgainAndRaises) {
  Open("a.dat", 1);
  Open("b.dat", 2);
  // DOS error 5 with a sharing violation as extended error becomes "Permission denied", as it does
  // for a refused open. The error leaves CloseFiles at its first number, so the call never gets to
  // file 2.
  platform_.Refuse(Service::kCloseHandle, 1, DosError::kAccessDenied, DosError::kSharingViolation);
  const int16_t numbers[] = {1, 2};
  EXPECT_EQ(ExitCodeOf([&] { program_.files.CloseFiles(numbers); }),
            CodeOf(RunError::kPermissionDenied));
  // The refused handle is closed once more; file 2 is then closed by the end of the run.
  EXPECT_EQ(ClosesInTrace(),
            (std::vector<std::string>{"3Eh CloseHandle 5 -> error 5", "3Eh CloseHandle 5 -> ok",
                                      "3Eh CloseHandle 6 -> ok"}));
  EXPECT_EQ(program_.files.FindOpenFile(1), nullptr);
  EXPECT_EQ(program_.files.FindOpenFile(2), nullptr);
}

TEST_F(FileTableTest, CharacterDeviceGetsItsFlagsRawModeAndRecordLengthOne) {
  // In a DOS device information word, bit 7 marks a character device and bits 0 and 1 the console
  // input and output, which the expected flags repeat.
  dos_.AddCharacterDevice("C:\\WHITE.DAT", 0x80D3);
  Open("white.dat", 2);
  const FileEntry* entry = program_.files.FindOpenFile(2);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->flags,
            kFlagCharacterDevice | kFlagConsoleInput | kFlagConsoleOutput | kFlagDataMayFollow);
  // The device gets length 1 where a disk file opened the same way gets 512.
  EXPECT_EQ(entry->record_length, 1);
  // Raw mode is bit 5 and the high byte must be zero when the word is set: D3h with 20h added
  // gives 00F3h.
  EXPECT_TRUE(TraceHas(platform_, "4401h SetDeviceInformation 5 00F3h -> ok"));
}

TEST_F(FileTableTest, RefusedRawModeReleasesTheEntryWithDeviceIoError) {
  dos_.AddCharacterDevice("C:\\WHITE.DAT", 0x8084);
  // The open itself succeeds and only the switch to raw mode fails. The error is then a device I/O
  // error, not the access error that the same DOS code gives for an open, and the handle already
  // obtained must be closed.
  platform_.Refuse(Service::kSetDeviceInformation, 1, DosError::kAccessDenied,
                   DosError::kAccessDenied);
  EXPECT_EQ(ExitCodeOf([&] { Open("white.dat", 2); }), CodeOf(RunError::kDeviceIoError));
  EXPECT_EQ(program_.files.FindOpenFile(2), nullptr);
  EXPECT_TRUE(dos_.OpenHandles().empty());
}

}  // namespace
}  // namespace veldrim::testing
