/*
 * Checks the layer that stages faults on top of the in-memory DOS. The tests prepare files,
 * devices and settings directly on `dos`, stage faults on `platform` by service and call number,
 * and then make calls through `services`. What the caller sees is compared with the recorded
 * trace, and the state of `dos` beneath shows whether a faulted call had any effect there. Call
 * numbers count from 1 within each service, so the order of the calls in a test decides which of
 * them meets a fault. The two probes stand in for the program's handlers and call back into the
 * platform while the faulted call is still under way.
 */
#include "hosts/simulated/fault_staging_dos.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hosts/simulated/run_until_terminate.h"
#include "support/platform_calls.h"

namespace veldrim::testing {
namespace {

using Trace = std::vector<std::string>;
using Handles = std::vector<uint16_t>;
using CriticalErrors = std::vector<std::pair<uint8_t, CriticalDevice>>;

// Faults staged over the in-memory DOS.
class FaultStagingDosTest : public PlatformCallsTest {};

// A critical-error handler that records what it is given and, like the program's, asks for the
// extended error from inside the failing call.
struct CriticalErrorProbe {
  // Static, so that it can be stored as a plain function pointer; the probe itself comes back
  // through `context`, which must be the pointer that `Vector()` put there.
  static void Handle(void* context, uint8_t error_code, CriticalDevice device) {
    CriticalErrorProbe& probe = *static_cast<CriticalErrorProbe*>(context);
    probe.errors.emplace_back(error_code, device);
    // Overwritten at each error, so after several errors only the last one's extended error is
    // left, while `errors` keeps them all.
    probe.extended_error = probe.dos->GetExtendedError();
    // Comes last because nothing after it runs once the run has ended; the error and its extended
    // error must be recorded by then.
    if (probe.end_run_with) probe.dos->Terminate(*probe.end_run_with);
  }

  // The vector holds the probe's address, so the probe has to stay alive and in place for as long
  // as a call can still raise a critical error.
  CriticalErrorVector Vector() { return {&Handle, this}; }

  // Must be set before the first critical error, since the handler uses it without a check.
  DosServices* dos = nullptr;
  std::optional<uint8_t> end_run_with = std::nullopt;  // else the handler returns: "ignore"
  CriticalErrors errors = {};
  DosError extended_error = DosError::kNone;
};

// The opens are, in order: the missing file (1), handle 5 (2), the staged refusal (3) and handle 6
// (4).
TEST_F(FaultStagingDosTest, ARefusalOnceRefusesOnlyTheNthCallOfItsService) {
  dos.AddFile("C:\\WHITE.DAT", "abc");
  // The first error is what the call itself returns, the second is what `GetExtendedError` gives
  // afterwards. They differ here so that a mix-up of the two shows.
  platform.Refuse(Service::kOpenHandle, 3, DosError::kAccessDenied, DosError::kSharingViolation);
  platform.Refuse(Service::kReadHandle, 1, DosError::kAccessDenied, DosError::kLockViolation);
  // A call that fails by itself counts too.
  EXPECT_EQ(services.OpenHandle("C:\\NONE.DAT", 0).error, DosError::kFileNotFound);
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 5);
  EXPECT_EQ(services.OpenHandle("C:\\WHITE.DAT", 0).error, DosError::kAccessDenied);
  // The trace keeps the error returned by the call, 5, and not the extended error staged with it.
  EXPECT_EQ(Format(platform.trace().back()), "3Dh OpenHandle C:\\WHITE.DAT 00h -> error 5");
  EXPECT_EQ(services.GetExtendedError(), DosError::kSharingViolation);
  // Asked of the DOS beneath: the refused open has used up no handle, so the next one gets 6.
  EXPECT_EQ(dos.OpenHandles(), Handles{5});
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 6);
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(services.ReadHandle(5, buffer).error, DosError::kAccessDenied);
  EXPECT_EQ(services.GetExtendedError(), DosError::kLockViolation);
  // The refused read moved nothing.
  EXPECT_EQ(Read(5), "abc");
  // Refused calls are counted as well as those that fail by themselves. The two reads are the
  // refused one and the one that `Read` makes.
  EXPECT_EQ(platform.CallCount(Service::kOpenHandle), 4);
  EXPECT_EQ(platform.CallCount(Service::kReadHandle), 2);
  EXPECT_EQ(platform.CallCount(Service::kWriteHandle), 0);
}

// A processor-exception handler that records the exception and ends the run, as the program's
// does.
struct ProcessorExceptionProbe {
  static void Handle(void* context, ProcessorException exception) {
    ProcessorExceptionProbe& probe = *static_cast<ProcessorExceptionProbe*>(context);
    probe.exceptions.push_back(exception);
    // Ends the run, so the handler does not go back into the faulted call; `RunUntilTerminate`
    // hands this 11 to the test.
    probe.dos->Terminate(11);
  }

  DosServices* dos = nullptr;
  std::vector<ProcessorException> exceptions = {};
};

// With reads of two bytes over "abc", the first delivers "ab" and the second meets the exception,
// which leaves "c" for the read after it.
TEST_F(FaultStagingDosTest, AProcessorExceptionEntersItsHandlerInsteadOfTheCall) {
  dos.AddFile("C:\\WHITE.DAT", "abc");
  const uint16_t handle = Open("C:\\WHITE.DAT", 0);
  ProcessorExceptionProbe probe{.dos = &services};
  // The vector has to be installed before the faulted read, because the exception is delivered to
  // whatever handler is set at that moment.
  services.SetProcessorExceptionVector(ProcessorException::kDivideError,
                                       {&ProcessorExceptionProbe::Handle, &probe});
  platform.RaiseProcessorException(Service::kReadHandle, 2, ProcessorException::kDivideError);
  std::vector<uint8_t> buffer(2);
  EXPECT_EQ(services.ReadHandle(handle, buffer).value, 2);
  EXPECT_EQ(
      RunUntilTerminate(platform, [&] { static_cast<void>(services.ReadHandle(handle, buffer)); }),
      11);
  EXPECT_EQ(probe.exceptions, std::vector<ProcessorException>{ProcessorException::kDivideError});
  // The call was never made: the next read goes on where the first one stopped.
  EXPECT_EQ(Read(handle), "c");
  // The interrupted read stands before the `Terminate` made by its handler, so the entries follow
  // the order in which the calls began, even for a call that never came back.
  EXPECT_EQ(FormatTrace(platform.trace()),
            (Trace{"3Dh OpenHandle C:\\WHITE.DAT 00h -> 5", "25h SetProcessorExceptionVector 00h",
                   "3Fh ReadHandle 5 2 -> 2", "3Fh ReadHandle 5 2 -> did not return",
                   "4Ch Terminate 11", "3Fh ReadHandle 5 512 -> 1"}));
}

// A run that cannot deliver its staged exception throws instead of carrying on, so a mistake in a
// test's set-up cannot pass for a result.
TEST_F(FaultStagingDosTest, AProcessorExceptionWithoutItsHandlerIsATestError) {
  ProcessorExceptionProbe probe{.dos = &services};
  // The handler of the other exception does not serve it.
  services.SetProcessorExceptionVector(ProcessorException::kDivideError,
                                       {&ProcessorExceptionProbe::Handle, &probe});
  platform.RaiseProcessorException(Service::kCurrentDrive, 1, ProcessorException::kOverflow);
  EXPECT_THROW(services.CurrentDrive(), std::logic_error);
  // The divide-error handler was not entered in place of the missing overflow handler.
  EXPECT_TRUE(probe.exceptions.empty());
}

TEST_F(FaultStagingDosTest, ARefusalFromACallOnRefusesThatCallAndEveryLaterOne) {
  // `kFromThenOn` makes the number a starting point: call 1 goes through, and calls 2, 3 and 4 are
  // all refused by this one staging.
  platform.Refuse(Service::kCurrentDirectory, 2, DosError::kInvalidDrive, DosError::kInvalidDrive,
                  FaultSpan::kFromThenOn);
  DirectoryName directory = "";
  EXPECT_EQ(services.CurrentDirectory(3, directory).error, DosError::kNone);
  for (int call = 2; call <= 4; ++call) {
    // Adds the call number to a failure message, as the same two checks run three times.
    SCOPED_TRACE(call);
    EXPECT_EQ(services.CurrentDirectory(3, directory).error, DosError::kInvalidDrive);
    EXPECT_EQ(services.GetExtendedError(), DosError::kInvalidDrive);
  }
  // The same error appears in two notations: a failed call shows it in decimal, 15, and
  // `GetExtendedError` in hexadecimal, 0Fh. The queries in between do not shift the count, which
  // is kept per service.
  EXPECT_EQ(FormatTrace(platform.trace()),
            (Trace{"47h CurrentDirectory 3 -> \"\"", "47h CurrentDirectory 3 -> error 15",
                   "59h GetExtendedError -> 0Fh", "47h CurrentDirectory 3 -> error 15",
                   "59h GetExtendedError -> 0Fh", "47h CurrentDirectory 3 -> error 15",
                   "59h GetExtendedError -> 0Fh"}));
}

// Each service that changes state is refused once, and the state is then read back. Opening a file
// and reading device information are not refused, since the test needs them to work.
TEST_F(FaultStagingDosTest, RefusedCallsChangeNothing) {
  dos.AddFile("C:\\DOOM.WAD", "abc");
  const uint16_t handle = Open("C:\\DOOM.WAD", 0x02);
  for (Service service :
       {Service::kCloseHandle, Service::kWriteHandle, Service::kMoveFilePointer,
        Service::kSetDeviceInformation, Service::kCreateHandle, Service::kSetBreakChecking,
        Service::kDirectConsoleOutput, Service::kSetCriticalErrorVector}) {
    platform.Refuse(service, 1, DosError::kAccessDenied, DosError::kAccessDenied);
  }
  // A move to 2 that took effect in spite of the refusal would show at the end of the test, where
  // the file would read "abX" instead of "Xbc".
  EXPECT_EQ(services.MoveFilePointer(handle, 2).error, DosError::kAccessDenied);
  EXPECT_EQ(services.WriteHandle(handle, Bytes("X")).error, DosError::kAccessDenied);
  EXPECT_EQ(services.SetDeviceInformation(handle, 0x00E0).error, DosError::kAccessDenied);
  EXPECT_EQ(services.CreateHandle("C:\\NEW.DAT", 0).error, DosError::kAccessDenied);
  EXPECT_EQ(services.CloseHandle(handle).error, DosError::kAccessDenied);
  // No result is checked for this call, the console output or the vector; their refusals show only
  // in the state beneath, checked below.
  services.SetBreakChecking(false);
  services.DirectConsoleOutput('A');
  CriticalErrorProbe probe{.dos = &services};
  services.SetCriticalErrorVector(probe.Vector());

  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "abc");
  EXPECT_FALSE(dos.Exists("C:\\NEW.DAT"));
  EXPECT_EQ(dos.OpenHandles(), Handles{handle});
  // Still the value of a disk file on drive C: (drive number 2 in the low bits), not the 00E0h
  // that the refused call asked for.
  EXPECT_EQ(services.GetDeviceInformation(handle).value, 0x0002);
  EXPECT_TRUE(dos.break_checking());
  EXPECT_EQ(dos.console_output(), "");
  EXPECT_EQ(dos.critical_error_vector().handler, nullptr);
  // The pointer did not move: the next write lands at the start.
  EXPECT_EQ(services.WriteHandle(handle, Bytes("X")).value, 1);
  // Each refusal covered only the first call of its service, so this second write reached the
  // file.
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "Xbc");
}

// The newest failure decides the extended error, whether it was staged or came from the DOS
// beneath: the lock violation outlives the successful open and gives way to "file not found".
TEST_F(FaultStagingDosTest, TheStagedExtendedErrorLastsUntilACallBelowFails) {
  dos.AddFile("C:\\WHITE.DAT", "");
  platform.Refuse(Service::kOpenHandle, 1, DosError::kAccessDenied, DosError::kLockViolation);
  EXPECT_EQ(services.OpenHandle("C:\\WHITE.DAT", 0).error, DosError::kAccessDenied);
  // A call that succeeds below leaves the extended error as it was, as on DOS.
  Open("C:\\WHITE.DAT", 0);
  EXPECT_EQ(services.GetExtendedError(), DosError::kLockViolation);
  EXPECT_EQ(services.OpenHandle("C:\\NONE.DAT", 0).error, DosError::kFileNotFound);
  EXPECT_EQ(services.GetExtendedError(), DosError::kFileNotFound);
}

// The second write takes 0 of 1 byte and the third 1 of 3. "A" goes to offset 0, "B" is dropped
// with the pointer still at 1, and only the "C" of "CDE" lands there, giving "AC..".
TEST_F(FaultStagingDosTest, ShortWriteTakesOnlyTheGivenBytes) {
  dos.AddFile("C:\\DOOM.WAD", "....");
  platform.ShortWrite(2, 0);
  platform.ShortWrite(3, 1);
  const uint16_t handle = Open("C:\\DOOM.WAD", 0x01);
  EXPECT_EQ(WriteAt(handle, 0, "A"), 1);
  // A short write is no failure to DOS: the call succeeds, and only the returned count tells the
  // caller that bytes are missing.
  const DosResult<uint16_t> short_write = services.WriteHandle(handle, Bytes("B"));
  EXPECT_FALSE(short_write.failed());
  EXPECT_EQ(short_write.value, 0);
  EXPECT_EQ(Format(platform.trace().back()), "40h WriteHandle 5 1 -> 0");
  EXPECT_EQ(services.WriteHandle(handle, Bytes("CDE")).value, 1);
  EXPECT_EQ(Format(platform.trace().back()), "40h WriteHandle 5 3 -> 1");
  // A write that takes no byte does not cut the file at the pointer, as a write of none would.
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "AC..");
}

// A fault that could not be delivered, or that would compete with another for the same call, is
// rejected while staging and not at the call.
TEST_F(FaultStagingDosTest, MisplacedFaultsAreRefusedWhenStaged) {
  constexpr DosError kDenied = DosError::kAccessDenied;
  constexpr DosError kInvalidHandle = DosError::kInvalidHandle;
  // `Terminate` does not return to its caller, so it has no result that a fault could replace.
  EXPECT_THROW(platform.Refuse(Service::kTerminate, 1, kDenied, kDenied), std::logic_error);
  EXPECT_THROW(platform.RaiseCriticalError(Service::kTerminate, 1, 2, CriticalDevice::kDisk),
               std::logic_error);
  // Calls are numbered from 1, so there is no call 0 to refuse.
  EXPECT_THROW(platform.Refuse(Service::kWriteHandle, 0, kDenied, kDenied), std::logic_error);
  EXPECT_THROW(platform.Refuse(Service::kWriteHandle, 1, DosError::kNone, kDenied),
               std::logic_error);
  // Critical error codes run from 00h to 0Fh, so 10h is the first one out of range.
  EXPECT_THROW(platform.RaiseCriticalError(Service::kReadHandle, 1, 0x10, CriticalDevice::kDisk),
               std::logic_error);
  platform.Refuse(Service::kWriteHandle, 1, kDenied, kDenied);
  // A short write takes the place of a fault on `kWriteHandle`, so it clashes with the refusal of
  // write 1 while write 2 is still free.
  EXPECT_THROW(platform.ShortWrite(1, 0), std::logic_error);
  EXPECT_NO_THROW(platform.ShortWrite(2, 0));
  // A fault from a call on covers every later call of its service.
  platform.Refuse(Service::kReadHandle, 3, kDenied, kDenied, FaultSpan::kFromThenOn);
  EXPECT_THROW(platform.Refuse(Service::kReadHandle, 7, kInvalidHandle, kInvalidHandle),
               std::logic_error);
  // Starting at 1, this span would run into the refusals that begin at read 3.
  EXPECT_THROW(platform.RaiseCriticalError(Service::kReadHandle, 1, 2, CriticalDevice::kDisk,
                                           FaultSpan::kFromThenOn),
               std::logic_error);
  // Read 2 lies before the span that starts at 3. It is also still free after the rejected span
  // from 1, so a rejected staging leaves nothing behind.
  EXPECT_NO_THROW(platform.Refuse(Service::kReadHandle, 2, kInvalidHandle, kInvalidHandle));
  // Numbers belong to a service: the third open has nothing to do with the reads refused from 3
  // on.
  EXPECT_NO_THROW(platform.Refuse(Service::kOpenHandle, 3, kDenied, kDenied));
}

TEST_F(FaultStagingDosTest, ACriticalErrorGoesToTheInstalledHandlerInsideTheCall) {
  dos.AddFile("C:\\DOOM.WAD", "abc");
  CriticalErrorProbe probe{.dos = &services};
  services.SetCriticalErrorVector(probe.Vector());
  // The vector is handed on to the platform below as well.
  EXPECT_EQ(dos.critical_error_vector().context, &probe);
  const uint16_t handle = Open("C:\\DOOM.WAD", 0x01);
  platform.RaiseCriticalError(Service::kWriteHandle, 1, kCriticalNotReady, CriticalDevice::kDisk);
  platform.RaiseCriticalError(Service::kDiskReset, 1, kCriticalWriteProtected,
                              CriticalDevice::kDisk);

  // The probe returns, answering "ignore": the call completes having done nothing.
  const DosResult<uint16_t> written = services.WriteHandle(handle, Bytes("X"));
  EXPECT_FALSE(written.failed());
  EXPECT_EQ(written.value, 0);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "abc");
  services.DiskReset();

  EXPECT_EQ(probe.errors, (CriticalErrors{{kCriticalNotReady, CriticalDevice::kDisk},
                                          {kCriticalWriteProtected, CriticalDevice::kDisk}}));
  // The probe keeps the last error only, here the disk reset's: code 00h plus the base 13h gives
  // 13h. The write's code 02h gave 15h, as the trace below shows.
  EXPECT_EQ(CodeOf(probe.extended_error), kCriticalWriteProtected + kCriticalExtendedErrorBase);
  // Leaves out the first two entries, the installing of the vector and the open.
  const std::vector<DosCall> calls(platform.trace().begin() + 2, platform.trace().end());
  // The record says that a critical error was raised, although the caller saw a successful write
  // of 0 bytes.
  EXPECT_EQ(calls[0],
            (DosCall{.service = Service::kWriteHandle,
                     .handle = handle,
                     .value = 1,
                     .result = CriticalErrorRaised{kCriticalNotReady, CriticalDevice::kDisk}}));
  EXPECT_EQ(FormatTrace(calls),
            (Trace{"40h WriteHandle 5 1 -> critical 02h disk", "59h GetExtendedError -> 15h",
                   "0Dh DiskReset -> critical 00h disk", "59h GetExtendedError -> 13h"}));
  // Only the first write was staged to fail. The ignored one did not move the pointer, so this "X"
  // replaces the "a".
  EXPECT_EQ(services.WriteHandle(handle, Bytes("X")).value, 1);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "Xbc");
}

TEST_F(FaultStagingDosTest, ACriticalErrorFromACallOnMeetsEveryLaterCall) {
  dos.AddCharacterDevice("C:\\WHITE.DAT", 0x80C0, "12");
  CriticalErrorProbe probe{.dos = &services};
  services.SetCriticalErrorVector(probe.Vector());
  const uint16_t handle = Open("C:\\WHITE.DAT", 0);
  // The kind of device handed to the handler is the one staged here; it is not worked out from the
  // file, which is a character device.
  platform.RaiseCriticalError(Service::kReadHandle, 2, kCriticalGeneralFailure,
                              CriticalDevice::kDisk, FaultSpan::kFromThenOn);
  EXPECT_EQ(Read(handle, 1), "1");
  // Read 2, the first to meet the fault: an ignored critical error looks to the caller like a read
  // of 0 bytes, hence the empty string.
  EXPECT_EQ(Read(handle, 1), "");
  EXPECT_EQ(Read(handle, 1), "");
  EXPECT_EQ(probe.errors, (CriticalErrors{{kCriticalGeneralFailure, CriticalDevice::kDisk},
                                          {kCriticalGeneralFailure, CriticalDevice::kDisk}}));
  // The ignored reads took nothing from the device.
  std::vector<uint8_t> rest(4);
  // Reads the DOS beneath directly, since through `services` this read would meet the fault too.
  // Of the 4 bytes asked for, just the "2" is left.
  EXPECT_EQ(dos.ReadHandle(handle, rest).value, 1);
  EXPECT_EQ(rest[0], '2');
}

TEST_F(FaultStagingDosTest, AHandlerThatEndsTheRunAbandonsTheCall) {
  dos.AddCharacterDevice("C:\\WHITE.DAT", 0x80C0, "12");
  CriticalErrorProbe probe{.dos = &services, .end_run_with = 71};
  const uint8_t exit_code = RunUntilTerminate(platform, [&] {
    services.SetCriticalErrorVector(probe.Vector());
    const uint16_t handle = Open("C:\\WHITE.DAT", 0);
    platform.RaiseCriticalError(Service::kReadHandle, 1, kCriticalWriteFault,
                                CriticalDevice::kCharacter);
    Read(handle);
    // Reached only if the handler's `Terminate` let the read go on.
    ADD_FAILURE() << "the read returned";
  });
  EXPECT_EQ(exit_code, 71);
  EXPECT_EQ(probe.errors, (CriticalErrors{{kCriticalWriteFault, CriticalDevice::kCharacter}}));
  // The last three calls: the read, then the two that the handler made inside it. The extended
  // error 1Dh is the code 0Ah plus 13h.
  const std::vector<DosCall> calls(platform.trace().end() - 3, platform.trace().end());
  EXPECT_EQ(FormatTrace(calls), (Trace{"3Fh ReadHandle 5 512 -> critical 0Ah character",
                                       "59h GetExtendedError -> 1Dh", "4Ch Terminate 71"}));
  // The fault was for the first read alone, and the abandoned read consumed nothing, so both bytes
  // are still there. Handle 5 is the one opened inside the run, which is still open.
  EXPECT_EQ(Read(5), "12");
}

// With no handler to ask, the call fails with access denied, while the extended error still tells
// the cause: 07h plus 13h is 1Ah.
TEST_F(FaultStagingDosTest, ACriticalErrorWithoutAHandlerIsAccessDenied) {
  dos.AddFile("C:\\WHITE.DAT", "");
  platform.RaiseCriticalError(Service::kOpenHandle, 1, kCriticalUnknownMedium,
                              CriticalDevice::kDisk);
  EXPECT_EQ(services.OpenHandle("C:\\WHITE.DAT", 0).error, DosError::kAccessDenied);
  EXPECT_EQ(Format(platform.trace().back()),
            "3Dh OpenHandle C:\\WHITE.DAT 00h -> critical 07h disk");
  EXPECT_EQ(CodeOf(services.GetExtendedError()),
            kCriticalUnknownMedium + kCriticalExtendedErrorBase);
  EXPECT_TRUE(dos.OpenHandles().empty());
}

// Makes the calls in the same order as the expected trace below, so a call added or moved here
// needs the same change there. Handles 5 and 6 come from the first open and the create.
TEST_F(FaultStagingDosTest, TheTraceRecordsEveryCallInItsFormat) {
  dos.SetVersion(2, 1);
  dos.AddFile("C:\\WHITE.DAT", "hello world!");
  dos.SetEnvironment("NO87", "off");
  // Supplies the key that `FlushAndReadKey` takes; the trace does not show which key it was.
  dos.PressKey('k');
  platform.Refuse(Service::kDiskReset, 2, DosError::kAccessDenied, DosError::kAccessDenied);
  platform.RaiseCriticalError(Service::kDirectConsoleOutput, 2, kCriticalOutOfPaper,
                              CriticalDevice::kCharacter);
  DirectoryName directory;
  const uint8_t exit_code = RunUntilTerminate(platform, [&] {
    services.GetVersion();
    // Set on the DOS beneath and not called through the platform, so it leaves no entry. The minor
    // version is printed with two digits: 2.1 becomes "2.01" and 5.10 stays "5.10".
    dos.SetVersion(5, 10);
    services.GetVersion();
    services.CurrentDrive();
    static_cast<void>(services.CurrentDirectory(3, directory));
    static_cast<void>(services.OpenHandle("C:\\WHITE.DAT", 0x00));
    static_cast<void>(services.OpenHandle("C:\\NONE.DAT", 0x40));
    static_cast<void>(services.CreateHandle("C:\\DOOM.WAD", 0));
    Read(5);
    static_cast<void>(services.WriteHandle(6, Bytes("\x04")));
    // The file holds a single byte, yet a move to 99 succeeds: a position past the end is allowed.
    static_cast<void>(services.MoveFilePointer(6, 99));
    static_cast<void>(services.GetDeviceInformation(1));
    static_cast<void>(services.SetDeviceInformation(5, 0x00E0));
    // Still reports 02h from the open of the missing file, as the calls made since then succeeded.
    services.GetExtendedError();
    static_cast<void>(services.CloseHandle(6));
    // The handle is already closed, so the second close fails by itself with error 6, invalid
    // handle.
    static_cast<void>(services.CloseHandle(6));
    services.DirectConsoleOutput('F');
    // The second output meets the staged critical error, and no handler is installed to answer it.
    services.DirectConsoleOutput('G');
    services.FlushAndReadKey();
    services.GetBreakChecking();
    services.SetBreakChecking(false);
    services.GetBreakChecking();
    services.DiskReset();
    services.DiskReset();
    services.GetCriticalErrorVector();
    services.SetCriticalErrorVector({});
    services.GetProcessorExceptionVector(ProcessorException::kDivideError);
    services.SetProcessorExceptionVector(ProcessorException::kOverflow, {});
    services.EnvironmentValue("NO87");
    services.EnvironmentValue("PATH");
    services.CoprocessorPresent();
    services.CoprocessorPassesTest();
    dos.SetCoprocessor(false, false);
    services.CoprocessorPresent();
    services.CoprocessorPassesTest();
    services.Terminate(53);
  });
  EXPECT_EQ(exit_code, 53);
  EXPECT_EQ(FormatTrace(platform.trace()),
            (Trace{"30h GetVersion -> 2.01",
                   "30h GetVersion -> 5.10",
                   "19h CurrentDrive -> 2",
                   "47h CurrentDirectory 3 -> \"\"",
                   "3Dh OpenHandle C:\\WHITE.DAT 00h -> 5",
                   "3Dh OpenHandle C:\\NONE.DAT 40h -> error 2",
                   "3Ch CreateHandle C:\\DOOM.WAD 0 -> 6",
                   "3Fh ReadHandle 5 512 -> 12",
                   "40h WriteHandle 6 1 -> 1",
                   "42h MoveFilePointer 6 99 -> 99",
                   "4400h GetDeviceInformation 1 -> 80D3h",
                   "4401h SetDeviceInformation 5 00E0h -> ok",
                   "59h GetExtendedError -> 02h",
                   "3Eh CloseHandle 6 -> ok",
                   "3Eh CloseHandle 6 -> error 6",
                   "06h DirectConsoleOutput 46h",
                   "06h DirectConsoleOutput 47h -> critical 09h character",
                   "0Ch FlushAndReadKey",
                   "3300h GetBreakChecking -> on",
                   "3301h SetBreakChecking off",
                   "3300h GetBreakChecking -> off",
                   "0Dh DiskReset",
                   "0Dh DiskReset -> error 5",
                   "3524h GetCriticalErrorVector",
                   "2524h SetCriticalErrorVector",
                   "35h GetProcessorExceptionVector 00h",
                   "25h SetProcessorExceptionVector 04h",
                   "Environment NO87 -> \"off\"",
                   "Environment PATH -> absent",
                   "CoprocessorPresent -> yes",
                   "CoprocessorPassesTest -> yes",
                   "CoprocessorPresent -> no",
                   "CoprocessorPassesTest -> no",
                   "4Ch Terminate 53"}));
  // "G" never reached the console, but its call is still counted below.
  EXPECT_EQ(dos.console_output(), "F");
  EXPECT_EQ(platform.CallCount(Service::kDirectConsoleOutput), 2);
  EXPECT_EQ(platform.CallCount(Service::kTerminate), 1);
}

}  // namespace
}  // namespace veldrim::testing
