#include "hosts/simulated/simulated_dos.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldrim::testing {
namespace {

using Trace = std::vector<std::string>;
using Handles = std::vector<uint16_t>;
using CriticalErrors = std::vector<std::pair<uint8_t, CriticalDevice>>;

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class SimulatedDosTest : public ::testing::Test {
 protected:
  uint16_t Open(std::string_view path, uint8_t access) {
    const DosResult<uint16_t> result = services.OpenHandle(path, access);
    EXPECT_FALSE(result.failed()) << path;
    return result.value;
  }

  std::string Read(uint16_t handle, size_t count = 512) {
    std::vector<uint8_t> buffer(count);
    const DosResult<uint16_t> result = services.ReadHandle(handle, buffer);
    EXPECT_FALSE(result.failed());
    return std::string(buffer.begin(), buffer.begin() + result.value);
  }

  uint16_t WriteAt(uint16_t handle, uint32_t offset, std::string_view bytes) {
    EXPECT_FALSE(services.MoveFilePointer(handle, offset).failed());
    const DosResult<uint16_t> result = services.WriteHandle(handle, Bytes(bytes));
    EXPECT_FALSE(result.failed());
    return result.value;
  }

  SimulatedDos dos;
  DosServices& services = dos;
};

// A critical-error handler that records what it is given and, like the program's, asks for the
// extended error from inside the failing call.
struct CriticalErrorProbe {
  static void Handle(void* context, uint8_t error_code, CriticalDevice device) {
    CriticalErrorProbe& probe = *static_cast<CriticalErrorProbe*>(context);
    probe.errors.emplace_back(error_code, device);
    probe.extended_error = probe.dos->GetExtendedError();
    if (probe.end_run_with) probe.dos->Terminate(*probe.end_run_with);
  }

  CriticalErrorVector Vector() { return {&Handle, this}; }

  DosServices* dos = nullptr;
  std::optional<uint8_t> end_run_with = std::nullopt;  // else the handler returns: "ignore"
  CriticalErrors errors = {};
  uint16_t extended_error = 0;
};

TEST_F(SimulatedDosTest, OpenRefusalsGiveTheirDosErrorAndOpenNothing) {
  dos.AddDirectory("C:\\DATA");
  dos.AddFile("C:\\WHITE.DAT", "1 2");
  dos.AddFile("C:\\LOCKED.DAT", "x", /*read_only=*/true);
  struct Case {
    const char* path;
    uint8_t access;
    uint16_t error;
    const char* entry;
  };
  const Case cases[] = {
      {"D:\\WHITE.DAT", 0x00, 3, "3Dh OpenHandle D:\\WHITE.DAT 00h -> error 3"},
      {"C:\\GAMES\\WHITE.DAT", 0x00, 3, "3Dh OpenHandle C:\\GAMES\\WHITE.DAT 00h -> error 3"},
      {"C:\\WHITE.DAT\\X.DAT", 0x00, 3, "3Dh OpenHandle C:\\WHITE.DAT\\X.DAT 00h -> error 3"},
      {"WHITE.DAT", 0x00, 3, "3Dh OpenHandle WHITE.DAT 00h -> error 3"},
      {"C:\\NONE.DAT", 0x01, 2, "3Dh OpenHandle C:\\NONE.DAT 01h -> error 2"},
      {"C:\\DATA", 0x00, 5, "3Dh OpenHandle C:\\DATA 00h -> error 5"},
      {"C:\\", 0x00, 5, "3Dh OpenHandle C:\\ 00h -> error 5"},
      {"C:\\LOCKED.DAT", 0x01, 5, "3Dh OpenHandle C:\\LOCKED.DAT 01h -> error 5"},
      {"C:\\LOCKED.DAT", 0x42, 5, "3Dh OpenHandle C:\\LOCKED.DAT 42h -> error 5"},
      {"C:\\WHITE.DAT", 0x03, 12, "3Dh OpenHandle C:\\WHITE.DAT 03h -> error 12"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.entry);
    const DosResult<uint16_t> result = services.OpenHandle(test.path, test.access);
    EXPECT_EQ(result.error, test.error);
    EXPECT_EQ(dos.trace().back(), test.entry);
    EXPECT_EQ(services.GetExtendedError(), test.error);
  }
  EXPECT_TRUE(dos.OpenHandles().empty());
  EXPECT_EQ(dos.CallCount(Service::kOpen), static_cast<int>(std::size(cases)));
}

TEST_F(SimulatedDosTest, NamesCompareInUpperCaseAndEightDotThreeForm) {
  dos.AddFile("C:\\GAMES\\LONGNAME.DAT", "abc", /*read_only=*/true);
  EXPECT_EQ(Read(Open("c:\\games/longname.dat", 0x00)), "abc");
  EXPECT_EQ(Read(Open("C:\\GAMES\\LONGNAMES.DATA", 0x40)), "abc");
  EXPECT_EQ(dos.trace()[0], "3Dh OpenHandle c:\\games/longname.dat 00h -> 5");
  EXPECT_EQ(dos.FileContents("c:\\games\\longname.dat"), "abc");
}

TEST_F(SimulatedDosTest, HandlesAreTheLowestFreeNumbersFromFiveToNineteen) {
  dos.AddFile("C:\\WHITE.DAT", "");
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 5);
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 6);
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 7);
  EXPECT_EQ(services.CloseHandle(6).error, 0);
  EXPECT_EQ(dos.OpenHandles(), (Handles{5, 7}));
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 6);
  for (uint16_t expected = 8; expected <= 19; ++expected) {
    EXPECT_EQ(Open("C:\\WHITE.DAT", 0), expected);
  }
  EXPECT_EQ(services.OpenHandle("C:\\WHITE.DAT", 0).error, kDosTooManyOpenFiles);
  EXPECT_EQ(services.CreateHandle("C:\\NEW.DAT", 0).error, kDosTooManyOpenFiles);
  EXPECT_FALSE(dos.Exists("C:\\NEW.DAT"));
}

TEST_F(SimulatedDosTest, ReadsFollowTheFilePointerUpToTheEnd) {
  dos.AddFile("C:\\WHITE.DAT", "hello world!");
  const uint16_t handle = Open("C:\\WHITE.DAT", 0);
  EXPECT_EQ(Read(handle), "hello world!");
  EXPECT_EQ(dos.trace().back(), "3Fh ReadHandle 5 512 -> 12");
  EXPECT_EQ(Read(handle), "");
  EXPECT_EQ(services.MoveFilePointer(handle, 6).value, 6);
  EXPECT_EQ(Read(handle, 3), "wor");
  EXPECT_EQ(Read(handle, 3), "ld!");
  EXPECT_EQ(services.MoveFilePointer(handle, 100).value, 100);
  EXPECT_EQ(Read(handle), "");
}

TEST_F(SimulatedDosTest, WritesOverwriteInPlaceAndExtendWithZeroBytes) {
  dos.AddFile("C:\\DOOM.WAD", "abcdef");
  const uint16_t handle = Open("C:\\DOOM.WAD", 0x01);
  EXPECT_EQ(WriteAt(handle, 2, "X"), 1);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "abXdef");
  EXPECT_EQ(WriteAt(handle, 9, "Y"), 1);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), std::string("abXdef\0\0\0Y", 10));
  // The pointer stands after the byte written.
  EXPECT_EQ(services.WriteHandle(handle, Bytes("Z")).value, 1);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), std::string("abXdef\0\0\0YZ", 11));
  // A write of no bytes cuts the file at the pointer.
  EXPECT_EQ(WriteAt(handle, 4, ""), 0);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "abXd");
}

TEST_F(SimulatedDosTest, TheAccessCodeLimitsTransfers) {
  dos.AddFile("C:\\DOOM.WAD", "abc");
  const uint16_t reading = Open("C:\\DOOM.WAD", 0x00);
  const uint16_t writing = Open("C:\\DOOM.WAD", 0x01);
  EXPECT_EQ(services.WriteHandle(reading, Bytes("X")).error, kDosAccessDenied);
  std::vector<uint8_t> buffer(4);
  EXPECT_EQ(services.ReadHandle(writing, buffer).error, kDosAccessDenied);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "abc");
}

TEST_F(SimulatedDosTest, AFileGrowsOnlyToTheLargestSizeLikeAFullDisk) {
  dos.AddFile("C:\\DOOM.WAD", "abc");
  const uint16_t handle = Open("C:\\DOOM.WAD", 0x01);
  EXPECT_EQ(WriteAt(handle, 2147483646, "X"), 0);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "abc");
  EXPECT_EQ(WriteAt(handle, SimulatedDos::kMaximumFileSize - 1, "XY"), 1);
  const std::string contents = *dos.FileContents("C:\\DOOM.WAD");
  EXPECT_EQ(contents.size(), SimulatedDos::kMaximumFileSize);
  EXPECT_EQ(contents.back(), 'X');
}

TEST_F(SimulatedDosTest, CreateMakesAnEmptyFileOpenForReadingAndWriting) {
  dos.AddDirectory("C:\\GAMES");
  dos.AddFile("C:\\OLD.DAT", "xyz");
  const DosResult<uint16_t> created = services.CreateHandle("C:\\GAMES\\doom.wad", 0);
  ASSERT_FALSE(created.failed());
  EXPECT_EQ(dos.FileContents("C:\\GAMES\\DOOM.WAD"), "");
  EXPECT_EQ(WriteAt(created.value, 0, "ab"), 2);
  EXPECT_EQ(services.MoveFilePointer(created.value, 0).value, 0);
  EXPECT_EQ(Read(created.value), "ab");
  // An existing file is truncated.
  EXPECT_FALSE(services.CreateHandle("C:\\OLD.DAT", 0).failed());
  EXPECT_EQ(dos.FileContents("C:\\OLD.DAT"), "");
  EXPECT_EQ(dos.FilePaths(), (Trace{"C:\\GAMES\\DOOM.WAD", "C:\\OLD.DAT"}));
}

TEST_F(SimulatedDosTest, CreateRefusalsGiveTheirErrorsAndMakeNothing) {
  dos.AddDirectory("C:\\DATA");
  dos.AddFile("C:\\LOCKED.DAT", "x", /*read_only=*/true);
  dos.AddFile("C:\\DOOM.WAD", "keep");
  dos.SetDirectoryFull(true);
  struct Case {
    const char* path;
    uint16_t error;
    uint16_t extended_error;
  };
  for (const Case& test :
       {Case{"C:\\GAMES\\DOOM.WAD", 3, 3}, Case{"D:\\DOOM.WAD", 3, 3}, Case{"C:\\LOCKED.DAT", 5, 5},
        Case{"C:\\DATA", 5, 5}, Case{"C:\\NEW.DAT", 5, kExtendedCannotMakeEntry}}) {
    SCOPED_TRACE(test.path);
    EXPECT_EQ(services.CreateHandle(test.path, 0).error, test.error);
    EXPECT_EQ(services.GetExtendedError(), test.extended_error);
  }
  EXPECT_EQ(dos.FilePaths(), (Trace{"C:\\DOOM.WAD", "C:\\LOCKED.DAT"}));
  EXPECT_EQ(dos.FileContents("C:\\LOCKED.DAT"), "x");
  // A full directory still lets an existing entry be created anew.
  EXPECT_FALSE(services.CreateHandle("C:\\DOOM.WAD", 0).failed());
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "");
}

TEST_F(SimulatedDosTest, CloseFreesAHandleOnlyOnce) {
  dos.AddFile("C:\\WHITE.DAT", "");
  const uint16_t handle = Open("C:\\WHITE.DAT", 0);
  EXPECT_EQ(services.CloseHandle(handle).error, 0);
  EXPECT_EQ(services.CloseHandle(handle).error, kDosInvalidHandle);
  EXPECT_EQ(dos.trace(), (Trace{"3Dh OpenHandle C:\\WHITE.DAT 00h -> 5", "3Eh CloseHandle 5 -> ok",
                                "3Eh CloseHandle 5 -> error 6"}));
  EXPECT_EQ(services.GetExtendedError(), kDosInvalidHandle);
  EXPECT_EQ(services.MoveFilePointer(handle, 0).error, kDosInvalidHandle);
  std::vector<uint8_t> buffer(1);
  EXPECT_EQ(services.ReadHandle(handle, buffer).error, kDosInvalidHandle);
  EXPECT_EQ(services.WriteHandle(handle, buffer).error, kDosInvalidHandle);
}

TEST(SimulatedDosStandardHandles, ReportTheirKindAsDeviceInformation) {
  struct Case {
    HandleKind kind;
    uint16_t information;
  };
  for (const Case& test : {Case{HandleKind::kConsole, 0x80D3}, Case{HandleKind::kFile, 0x0002},
                           Case{HandleKind::kOtherDevice, 0x8084}}) {
    SCOPED_TRACE(test.information);
    SimulatedDos dos;
    dos.SetStandardInput(test.kind);
    EXPECT_EQ(dos.GetDeviceInformation(0).value, test.information);
    EXPECT_EQ(dos.GetDeviceInformation(1).value, 0x80D3);
    dos.SetStandardOutput(test.kind);
    EXPECT_EQ(dos.GetDeviceInformation(1).value, test.information);
  }
}

TEST_F(SimulatedDosTest, DeviceInformationOfFilesAndDevices) {
  dos.AddFile("C:\\WHITE.DAT", "");
  dos.AddFile("A:\\WHITE.DAT", "");
  dos.AddCharacterDevice("C:\\DOOM.WAD", 0x80C0);
  const uint16_t on_c = Open("C:\\WHITE.DAT", 0);
  const uint16_t on_a = Open("A:\\WHITE.DAT", 0);
  const uint16_t device = Open("C:\\DOOM.WAD", 1);
  EXPECT_EQ(services.GetDeviceInformation(on_c).value, 0x0002);
  EXPECT_EQ(services.GetDeviceInformation(on_a).value, 0x0000);
  EXPECT_EQ(services.GetDeviceInformation(device).value, 0x80C0);
  EXPECT_EQ(services.SetDeviceInformation(device, 0x00E0).error, 0);
  EXPECT_EQ(services.GetDeviceInformation(device).value, 0x00E0);
  EXPECT_EQ(services.GetDeviceInformation(9).error, kDosInvalidHandle);
  EXPECT_EQ(services.SetDeviceInformation(9, 0x00E0).error, kDosInvalidHandle);
  EXPECT_EQ(dos.trace().back(), "4401h SetDeviceInformation 9 00E0h -> error 6");
}

TEST_F(SimulatedDosTest, ACharacterDeviceGivesItsInputAndTakesAnyBytes) {
  dos.AddCharacterDevice("C:\\WHITE.DAT", 0x80C0, "12 3");
  const uint16_t handle = Open("c:\\white.dat", 0x02);
  EXPECT_EQ(Read(handle, 2), "12");
  EXPECT_EQ(Read(handle), " 3");
  EXPECT_EQ(Read(handle), "");
  EXPECT_EQ(WriteAt(handle, 7, "abc"), 3);
  EXPECT_TRUE(dos.Exists("C:\\WHITE.DAT"));
  EXPECT_EQ(dos.FileContents("C:\\WHITE.DAT"), std::nullopt);
  EXPECT_TRUE(dos.FilePaths().empty());
}

TEST_F(SimulatedDosTest, ConsoleOutputCollectsDirectOutputAndHandleOne) {
  services.DirectConsoleOutput('A');
  EXPECT_EQ(services.WriteHandle(1, Bytes("bc")).value, 2);
  EXPECT_EQ(services.WriteHandle(0, Bytes("x")).value, 1);
  services.DirectConsoleOutput('\r');
  EXPECT_EQ(dos.console_output(), "Abc\r");
}

TEST_F(SimulatedDosTest, FlushAndReadKeyDiscardsTypedKeysAndWaitsForAPressedOne) {
  dos.TypeAhead("xyz");
  EXPECT_THROW(services.FlushAndReadKey(), std::logic_error);
  dos.PressKey('k');
  services.FlushAndReadKey();
  EXPECT_THROW(services.FlushAndReadKey(), std::logic_error);
  EXPECT_EQ(dos.CallCount(Service::kFlushAndReadKey), 3);
}

TEST_F(SimulatedDosTest, CurrentDirectoryBelongsToTheCurrentDrive) {
  DirectoryName directory = "stale";
  EXPECT_EQ(services.CurrentDirectory(0, directory).error, 0);
  EXPECT_STREQ(directory, "");
  dos.ChangeDirectory("games\\levels");
  EXPECT_EQ(services.CurrentDirectory(3, directory).error, 0);
  EXPECT_STREQ(directory, "GAMES\\LEVELS");
  EXPECT_EQ(dos.trace().back(), "47h CurrentDirectory 3 -> \"GAMES\\LEVELS\"");
  EXPECT_EQ(services.CurrentDirectory(1, directory).error, 15);
  dos.AddDirectory("A:\\");
  EXPECT_EQ(services.CurrentDirectory(1, directory).error, 0);
  EXPECT_STREQ(directory, "");
  dos.SetCurrentDrive(0);
  EXPECT_EQ(services.CurrentDrive(), 0);
  EXPECT_EQ(services.CurrentDirectory(0, directory).error, 0);
  EXPECT_STREQ(directory, "GAMES\\LEVELS");
}

TEST_F(SimulatedDosTest, FailCurrentDirectoryFailsEveryCall) {
  dos.FailCurrentDirectory(15);
  DirectoryName directory = "";
  for (int call = 1; call <= 2; ++call) {
    EXPECT_EQ(services.CurrentDirectory(3, directory).error, 15);
    EXPECT_EQ(services.GetExtendedError(), 15);
  }
  EXPECT_EQ(dos.trace().front(), "47h CurrentDirectory 3 -> error 15");
}

TEST_F(SimulatedDosTest, FailCallRefusesOnlyTheNthCallOfItsService) {
  dos.AddFile("C:\\WHITE.DAT", "abc");
  dos.FailCall(Service::kOpen, 3, kDosAccessDenied, kExtendedSharingViolation);
  dos.FailCall(Service::kRead, 1, kDosAccessDenied, kExtendedLockViolation);
  // A call that fails by itself counts too.
  EXPECT_EQ(services.OpenHandle("C:\\NONE.DAT", 0).error, kDosFileNotFound);
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 5);
  EXPECT_EQ(services.OpenHandle("C:\\WHITE.DAT", 0).error, kDosAccessDenied);
  EXPECT_EQ(dos.trace().back(), "3Dh OpenHandle C:\\WHITE.DAT 00h -> error 5");
  EXPECT_EQ(services.GetExtendedError(), kExtendedSharingViolation);
  EXPECT_EQ(dos.OpenHandles(), Handles{5});
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 6);
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(services.ReadHandle(5, buffer).error, kDosAccessDenied);
  EXPECT_EQ(services.GetExtendedError(), kExtendedLockViolation);
  // The refused read moved nothing.
  EXPECT_EQ(Read(5), "abc");
  EXPECT_EQ(dos.CallCount(Service::kOpen), 4);
  EXPECT_EQ(dos.CallCount(Service::kRead), 2);
  EXPECT_EQ(dos.CallCount(Service::kWrite), 0);
}

TEST_F(SimulatedDosTest, RefusedCallsChangeNothing) {
  dos.AddFile("C:\\DOOM.WAD", "abc");
  const uint16_t handle = Open("C:\\DOOM.WAD", 0x02);
  for (Service service :
       {Service::kClose, Service::kWrite, Service::kMoveFilePointer, Service::kSetDeviceInformation,
        Service::kCreate, Service::kSetBreakChecking, Service::kDirectConsoleOutput,
        Service::kSetCriticalErrorVector}) {
    dos.FailCall(service, 1, kDosAccessDenied, kDosAccessDenied);
  }
  EXPECT_EQ(services.MoveFilePointer(handle, 2).error, kDosAccessDenied);
  EXPECT_EQ(services.WriteHandle(handle, Bytes("X")).error, kDosAccessDenied);
  EXPECT_EQ(services.SetDeviceInformation(handle, 0x00E0).error, kDosAccessDenied);
  EXPECT_EQ(services.CreateHandle("C:\\NEW.DAT", 0).error, kDosAccessDenied);
  EXPECT_EQ(services.CloseHandle(handle).error, kDosAccessDenied);
  services.SetBreakChecking(false);
  services.DirectConsoleOutput('A');
  CriticalErrorProbe probe{.dos = &services};
  services.SetCriticalErrorVector(probe.Vector());

  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "abc");
  EXPECT_FALSE(dos.Exists("C:\\NEW.DAT"));
  EXPECT_EQ(dos.OpenHandles(), Handles{handle});
  EXPECT_EQ(services.GetDeviceInformation(handle).value, 0x0002);
  EXPECT_TRUE(dos.break_checking());
  EXPECT_EQ(dos.console_output(), "");
  EXPECT_EQ(dos.critical_error_vector().handler, nullptr);
  // The pointer did not move: the next write lands at the start.
  EXPECT_EQ(services.WriteHandle(handle, Bytes("X")).value, 1);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "Xbc");
}

TEST_F(SimulatedDosTest, ShortWriteTakesOnlyTheGivenBytes) {
  dos.AddFile("C:\\DOOM.WAD", "....");
  dos.ShortWrite(2, 0);
  dos.ShortWrite(3, 1);
  const uint16_t handle = Open("C:\\DOOM.WAD", 0x01);
  EXPECT_EQ(WriteAt(handle, 0, "A"), 1);
  const DosResult<uint16_t> short_write = services.WriteHandle(handle, Bytes("B"));
  EXPECT_FALSE(short_write.failed());
  EXPECT_EQ(short_write.value, 0);
  EXPECT_EQ(dos.trace().back(), "40h WriteHandle 5 1 -> 0");
  EXPECT_EQ(services.WriteHandle(handle, Bytes("CDE")).value, 1);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "AC..");
}

TEST_F(SimulatedDosTest, MisplacedFaultsAreRefusedWhenStaged) {
  EXPECT_THROW(dos.FailCall(Service::kTerminate, 1, 5, 5), std::logic_error);
  EXPECT_THROW(dos.RaiseCriticalError(Service::kTerminate, 1, 2, CriticalDevice::kDisk),
               std::logic_error);
  EXPECT_THROW(dos.FailCall(Service::kWrite, 0, 5, 5), std::logic_error);
  dos.FailCall(Service::kWrite, 1, 5, 5);
  EXPECT_THROW(dos.ShortWrite(1, 0), std::logic_error);
  EXPECT_NO_THROW(dos.ShortWrite(2, 0));
}

TEST_F(SimulatedDosTest, ExtendedErrorIsThatOfTheLastFailure) {
  dos.AddFile("C:\\WHITE.DAT", "");
  EXPECT_EQ(services.GetExtendedError(), 0);
  EXPECT_EQ(services.OpenHandle("C:\\NONE.DAT", 0).error, kDosFileNotFound);
  Open("C:\\WHITE.DAT", 0);
  EXPECT_EQ(services.GetExtendedError(), kDosFileNotFound);
}

TEST_F(SimulatedDosTest, ACriticalErrorGoesToTheInstalledHandlerInsideTheCall) {
  dos.AddFile("C:\\DOOM.WAD", "abc");
  CriticalErrorProbe probe{.dos = &services};
  services.SetCriticalErrorVector(probe.Vector());
  EXPECT_EQ(dos.critical_error_vector().context, &probe);
  const uint16_t handle = Open("C:\\DOOM.WAD", 0x01);
  dos.RaiseCriticalError(Service::kWrite, 1, kCriticalNotReady, CriticalDevice::kDisk);
  dos.RaiseCriticalError(Service::kDiskReset, 1, kCriticalWriteProtected, CriticalDevice::kDisk);

  // The probe returns, answering "ignore": the call completes having done nothing.
  const DosResult<uint16_t> written = services.WriteHandle(handle, Bytes("X"));
  EXPECT_FALSE(written.failed());
  EXPECT_EQ(written.value, 0);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "abc");
  services.DiskReset();

  EXPECT_EQ(probe.errors, (CriticalErrors{{kCriticalNotReady, CriticalDevice::kDisk},
                                          {kCriticalWriteProtected, CriticalDevice::kDisk}}));
  EXPECT_EQ(probe.extended_error, 0x13);
  const std::vector<std::string> calls(dos.trace().begin() + 2, dos.trace().end());
  EXPECT_EQ(calls, (Trace{"40h WriteHandle 5 1 -> critical 02h disk", "59h GetExtendedError -> 15h",
                          "0Dh DiskReset -> critical 00h disk", "59h GetExtendedError -> 13h"}));
  EXPECT_EQ(services.WriteHandle(handle, Bytes("X")).value, 1);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "Xbc");
}

TEST_F(SimulatedDosTest, AHandlerThatEndsTheRunAbandonsTheCall) {
  dos.AddCharacterDevice("C:\\WHITE.DAT", 0x80C0, "12");
  CriticalErrorProbe probe{.dos = &services, .end_run_with = 71};
  const uint8_t exit_code = RunUntilTerminate(dos, [&] {
    services.SetCriticalErrorVector(probe.Vector());
    const uint16_t handle = Open("C:\\WHITE.DAT", 0);
    dos.RaiseCriticalError(Service::kRead, 1, kCriticalWriteFault, CriticalDevice::kCharacter);
    Read(handle);
    ADD_FAILURE() << "the read returned";
  });
  EXPECT_EQ(exit_code, 71);
  EXPECT_EQ(probe.errors, (CriticalErrors{{kCriticalWriteFault, CriticalDevice::kCharacter}}));
  const std::vector<std::string> calls(dos.trace().end() - 3, dos.trace().end());
  EXPECT_EQ(calls, (Trace{"3Fh ReadHandle 5 512 -> critical 0Ah character",
                          "59h GetExtendedError -> 1Dh", "4Ch Terminate 71"}));
  EXPECT_EQ(Read(5), "12");
}

TEST_F(SimulatedDosTest, ACriticalErrorWithoutAHandlerIsAccessDenied) {
  dos.AddFile("C:\\WHITE.DAT", "");
  dos.RaiseCriticalError(Service::kOpen, 1, kCriticalUnknownMedium, CriticalDevice::kDisk);
  EXPECT_EQ(services.OpenHandle("C:\\WHITE.DAT", 0).error, kDosAccessDenied);
  EXPECT_EQ(dos.trace().back(), "3Dh OpenHandle C:\\WHITE.DAT 00h -> critical 07h disk");
  EXPECT_EQ(services.GetExtendedError(), 0x1A);
  EXPECT_TRUE(dos.OpenHandles().empty());
}

TEST_F(SimulatedDosTest, TheTraceRecordsEveryCallInItsFormat) {
  dos.SetVersion(2, 1);
  dos.AddFile("C:\\WHITE.DAT", "hello world!");
  dos.SetEnvironment("NO87", "off");
  dos.PressKey('k');
  dos.FailCall(Service::kDiskReset, 2, kDosAccessDenied, kDosAccessDenied);
  dos.RaiseCriticalError(Service::kDirectConsoleOutput, 2, kCriticalOutOfPaper,
                         CriticalDevice::kCharacter);
  DirectoryName directory;
  const uint8_t exit_code = RunUntilTerminate(dos, [&] {
    services.GetVersion();
    dos.SetVersion(5, 10);
    services.GetVersion();
    services.CurrentDrive();
    static_cast<void>(services.CurrentDirectory(3, directory));
    static_cast<void>(services.OpenHandle("C:\\WHITE.DAT", 0x00));
    static_cast<void>(services.OpenHandle("C:\\NONE.DAT", 0x40));
    static_cast<void>(services.CreateHandle("C:\\DOOM.WAD", 0));
    Read(5);
    static_cast<void>(services.WriteHandle(6, Bytes("\x04")));
    static_cast<void>(services.MoveFilePointer(6, 99));
    static_cast<void>(services.GetDeviceInformation(1));
    static_cast<void>(services.SetDeviceInformation(5, 0x00E0));
    services.GetExtendedError();
    static_cast<void>(services.CloseHandle(6));
    static_cast<void>(services.CloseHandle(6));
    services.DirectConsoleOutput('F');
    services.DirectConsoleOutput('G');
    services.FlushAndReadKey();
    services.GetBreakChecking();
    services.SetBreakChecking(false);
    services.GetBreakChecking();
    services.DiskReset();
    services.DiskReset();
    services.GetCriticalErrorVector();
    services.SetCriticalErrorVector({});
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
  EXPECT_EQ(dos.trace(), (Trace{"30h GetVersion -> 2.01",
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
                                "Environment NO87 -> \"off\"",
                                "Environment PATH -> absent",
                                "CoprocessorPresent -> yes",
                                "CoprocessorPassesTest -> yes",
                                "CoprocessorPresent -> no",
                                "CoprocessorPassesTest -> no",
                                "4Ch Terminate 53"}));
  EXPECT_EQ(dos.console_output(), "F");
  EXPECT_EQ(dos.CallCount(Service::kDirectConsoleOutput), 2);
  EXPECT_EQ(dos.CallCount(Service::kTerminate), 1);
}

TEST(RunUntilTerminateTest, InsistsThatTheRunEndsInTerminate) {
  SimulatedDos dos;
  EXPECT_THROW(RunUntilTerminate(dos, [] {}), std::logic_error);
  // A call made after Terminate (while the run unwinds) is a fault of the run.
  EXPECT_THROW(RunUntilTerminate(dos,
                                 [&] {
                                   try {
                                     dos.Terminate(0);
                                   } catch (const SimulatedExit&) {
                                     dos.DiskReset();
                                     throw;
                                   }
                                 }),
               std::logic_error);
  EXPECT_EQ(RunUntilTerminate(dos, [&] { dos.Terminate(255); }), 255);
}

}  // namespace
}  // namespace veldrim::testing
