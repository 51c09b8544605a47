/*
 * Pins down how the in-memory DOS answers file, device, console, keyboard and directory calls,
 * including the error that each refusal gives. Most tests set the scene directly on `dos`, make
 * their calls through `services`, which passes them on to it, and then check the result, the
 * recorded trace and the state left in `dos`. The fixture is built anew for each test, so handles
 * start again at 5 and nothing carries over. The test of the standard handles needs no trace and
 * builds its own SimulatedDos instead.
 */
#include "hosts/simulated/simulated_dos.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform_calls.h"

namespace veldrim::testing {
namespace {

using Trace = std::vector<std::string>;
using Handles = std::vector<uint16_t>;

// The in-memory DOS, through the recorder over it.
class SimulatedDosTest : public PlatformCallsTest {};

TEST_F(SimulatedDosTest, OpenRefusalsGiveTheirDosErrorAndOpenNothing) {
  dos.AddDirectory("C:\\DATA");
  dos.AddFile("C:\\WHITE.DAT", "1 2");
  dos.AddFile("C:\\LOCKED.DAT", "x", /*read_only=*/true);
  struct Case {
    const char* path;
    uint8_t access;
    uint16_t error;  // as DOS numbers them
    const char* entry;
  };
  // A missing drive or directory gives 3, and so does a bare name without a drive and root; only a
  // missing last part gives 2. Access 42h is sharing mode 40h plus 2, read and write, so the
  // read-only file refuses it just as it refuses 01h.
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
    EXPECT_EQ(CodeOf(result.error), test.error);
    EXPECT_EQ(Format(platform.trace().back()), test.entry);
    // The trace is read before this call, while its last entry is still the open.
    EXPECT_EQ(CodeOf(services.GetExtendedError()), test.error);
  }
  EXPECT_TRUE(dos.OpenHandles().empty());
  // Refused opens count as calls too, so the count equals the number of rows.
  EXPECT_EQ(platform.CallCount(Service::kOpenHandle), static_cast<int>(std::size(cases)));
}

TEST_F(SimulatedDosTest, NamesCompareInUpperCaseAndEightDotThreeForm) {
  dos.AddFile("C:\\GAMES\\LONGNAME.DAT", "abc", /*read_only=*/true);
  EXPECT_EQ(Read(Open("c:\\games/longname.dat", 0x00)), "abc");
  // LONGNAMES.DATA is cut to eight and three characters and so meets LONGNAME.DAT. Access 40h has
  // 0 in its low bits, which is reading, so the read-only file still opens.
  EXPECT_EQ(Read(Open("C:\\GAMES\\LONGNAMES.DATA", 0x40)), "abc");
  // The trace keeps the path as the caller wrote it, not the form used for comparing.
  EXPECT_EQ(Format(platform.trace()[0]), "3Dh OpenHandle c:\\games/longname.dat 00h -> 5");
  EXPECT_EQ(dos.FileContents("c:\\games\\longname.dat"), "abc");
}

TEST_F(SimulatedDosTest, HandlesAreTheLowestFreeNumbersFromFiveToNineteen) {
  dos.AddFile("C:\\WHITE.DAT", "");
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 5);
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 6);
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 7);
  EXPECT_EQ(services.CloseHandle(6).error, DosError::kNone);
  EXPECT_EQ(dos.OpenHandles(), (Handles{5, 7}));
  EXPECT_EQ(Open("C:\\WHITE.DAT", 0), 6);
  // With 5, 6 and 7 open again, the numbers 8 to 19 are the last twelve of fifteen.
  for (uint16_t expected = 8; expected <= 19; ++expected) {
    EXPECT_EQ(Open("C:\\WHITE.DAT", 0), expected);
  }
  EXPECT_EQ(services.OpenHandle("C:\\WHITE.DAT", 0).error, DosError::kTooManyOpenFiles);
  // The create has to be refused for lack of a handle before it makes the entry, or the file would
  // be left behind.
  EXPECT_EQ(services.CreateHandle("C:\\NEW.DAT", 0).error, DosError::kTooManyOpenFiles);
  EXPECT_FALSE(dos.Exists("C:\\NEW.DAT"));
}

TEST_F(SimulatedDosTest, ReadsFollowTheFilePointerUpToTheEnd) {
  dos.AddFile("C:\\WHITE.DAT", "hello world!");
  const uint16_t handle = Open("C:\\WHITE.DAT", 0);
  EXPECT_EQ(Read(handle), "hello world!");
  // The 512 is the default count of Read; the result is the 12 bytes that the file holds.
  EXPECT_EQ(Format(platform.trace().back()), "3Fh ReadHandle 5 512 -> 12");
  EXPECT_EQ(Read(handle), "");
  // Offset 6 is the "w", so two reads of three bytes give "wor" and "ld!" and end exactly at the
  // end of the file.
  EXPECT_EQ(services.MoveFilePointer(handle, 6).value, 6);
  EXPECT_EQ(Read(handle, 3), "wor");
  EXPECT_EQ(Read(handle, 3), "ld!");
  // Moving past the end is no error, and a read from there succeeds with no bytes.
  EXPECT_EQ(services.MoveFilePointer(handle, 100).value, 100);
  EXPECT_EQ(Read(handle), "");
}

TEST_F(SimulatedDosTest, WritesOverwriteInPlaceAndExtendWithZeroBytes) {
  dos.AddFile("C:\\DOOM.WAD", "abcdef");
  const uint16_t handle = Open("C:\\DOOM.WAD", 0x01);
  EXPECT_EQ(WriteAt(handle, 2, "X"), 1);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "abXdef");
  // The file has six bytes, so a write at offset 9 first fills offsets 6 to 8 with zeros.
  EXPECT_EQ(WriteAt(handle, 9, "Y"), 1);
  // The length is given because a string made from the literal alone would stop at the first zero
  // byte: 6 + 3 + 1 = 10.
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
  // Both handles are open on the same file at once, and each is limited by its own access code.
  EXPECT_EQ(services.WriteHandle(reading, Bytes("X")).error, DosError::kAccessDenied);
  std::vector<uint8_t> buffer(4);
  EXPECT_EQ(services.ReadHandle(writing, buffer).error, DosError::kAccessDenied);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "abc");
}

TEST_F(SimulatedDosTest, AFileGrowsOnlyToTheLargestSizeLikeAFullDisk) {
  dos.AddFile("C:\\DOOM.WAD", "abc");
  const uint16_t handle = Open("C:\\DOOM.WAD", 0x01);
  // The gap before this offset alone would pass the largest size. The write takes 0 bytes without
  // a DOS error, and the file is not extended even in part.
  EXPECT_EQ(WriteAt(handle, 2147483646, "X"), 0);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "abc");
  // Only one byte is left below the limit, so of "XY" just the "X" is taken and the count of 1 is
  // the only sign of it.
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
  // The write left the pointer at 2, so it must go back to 0 before the same handle can read "ab".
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
    DosError error;
    DosError extended_error;
  };
  using enum DosError;
  // Only the last row has two different errors: for a full directory the call itself says access
  // denied, and the extended error alone tells the reason. The missing path is reported as such
  // although the directory is full.
  for (const Case& test : {Case{"C:\\GAMES\\DOOM.WAD", kPathNotFound, kPathNotFound},
                           Case{"D:\\DOOM.WAD", kPathNotFound, kPathNotFound},
                           Case{"C:\\LOCKED.DAT", kAccessDenied, kAccessDenied},
                           Case{"C:\\DATA", kAccessDenied, kAccessDenied},
                           Case{"C:\\NEW.DAT", kAccessDenied, kCannotMakeEntry}}) {
    SCOPED_TRACE(test.path);
    EXPECT_EQ(services.CreateHandle(test.path, 0).error, test.error);
    EXPECT_EQ(services.GetExtendedError(), test.extended_error);
  }
  // Paths come in name order, not in the order they were added, and the directory C:\DATA is not
  // among them.
  EXPECT_EQ(dos.FilePaths(), (Trace{"C:\\DOOM.WAD", "C:\\LOCKED.DAT"}));
  EXPECT_EQ(dos.FileContents("C:\\LOCKED.DAT"), "x");
  // A full directory still lets an existing entry be created anew.
  EXPECT_FALSE(services.CreateHandle("C:\\DOOM.WAD", 0).failed());
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), "");
}

TEST_F(SimulatedDosTest, CloseFreesAHandleOnlyOnce) {
  dos.AddFile("C:\\WHITE.DAT", "");
  const uint16_t handle = Open("C:\\WHITE.DAT", 0);
  EXPECT_EQ(services.CloseHandle(handle).error, DosError::kNone);
  EXPECT_EQ(services.CloseHandle(handle).error, DosError::kInvalidHandle);
  // The whole trace is compared, so any service call added above needs its entry here.
  EXPECT_EQ(FormatTrace(platform.trace()),
            (Trace{"3Dh OpenHandle C:\\WHITE.DAT 00h -> 5", "3Eh CloseHandle 5 -> ok",
                   "3Eh CloseHandle 5 -> error 6"}));
  EXPECT_EQ(services.GetExtendedError(), DosError::kInvalidHandle);
  EXPECT_EQ(services.MoveFilePointer(handle, 0).error, DosError::kInvalidHandle);
  std::vector<uint8_t> buffer(1);
  EXPECT_EQ(services.ReadHandle(handle, buffer).error, DosError::kInvalidHandle);
  EXPECT_EQ(services.WriteHandle(handle, buffer).error, DosError::kInvalidHandle);
}

TEST(SimulatedDosStandardHandles, ReportTheirKindAsDeviceInformation) {
  struct Case {
    HandleKind kind;
    uint16_t information;
  };
  for (const Case& test : {Case{HandleKind::kConsole, 0x80D3}, Case{HandleKind::kFile, 0x0002},
                           Case{HandleKind::kOtherDevice, 0x8084}}) {
    SCOPED_TRACE(test.information);
    // A new DOS for each kind puts handle 1 back to the console, which the check before
    // SetStandardOutput relies on.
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
  // For a disk file the low bits hold the drive, counted from 0 for A:, so C: gives 2. Bit 7,
  // which marks a character device, is clear.
  EXPECT_EQ(services.GetDeviceInformation(on_c).value, 0x0002);
  EXPECT_EQ(services.GetDeviceInformation(on_a).value, 0x0000);
  EXPECT_EQ(services.GetDeviceInformation(device).value, 0x80C0);
  EXPECT_EQ(services.SetDeviceInformation(device, 0x00E0).error, DosError::kNone);
  // The new value replaces the old one whole: the 80h in the high byte is gone as well.
  EXPECT_EQ(services.GetDeviceInformation(device).value, 0x00E0);
  // The three opens took 5, 6 and 7, so 9 is a valid number that is not open.
  EXPECT_EQ(services.GetDeviceInformation(9).error, DosError::kInvalidHandle);
  EXPECT_EQ(services.SetDeviceInformation(9, 0x00E0).error, DosError::kInvalidHandle);
  EXPECT_EQ(Format(platform.trace().back()), "4401h SetDeviceInformation 9 00E0h -> error 6");
}

TEST_F(SimulatedDosTest, ACharacterDeviceGivesItsInputAndTakesAnyBytes) {
  dos.AddCharacterDevice("C:\\WHITE.DAT", 0x80C0, "12 3");
  const uint16_t handle = Open("c:\\white.dat", 0x02);
  EXPECT_EQ(Read(handle, 2), "12");
  EXPECT_EQ(Read(handle), " 3");
  EXPECT_EQ(Read(handle), "");
  // WriteAt moves the file pointer first, so this also shows that a device accepts a move.
  EXPECT_EQ(WriteAt(handle, 7, "abc"), 3);
  EXPECT_TRUE(dos.Exists("C:\\WHITE.DAT"));
  // A device is found by name but is no file: it has no contents to show and is not listed.
  EXPECT_EQ(dos.FileContents("C:\\WHITE.DAT"), std::nullopt);
  EXPECT_TRUE(dos.FilePaths().empty());
}

TEST_F(SimulatedDosTest, ConsoleOutputCollectsDirectOutputAndHandleOne) {
  services.DirectConsoleOutput('A');
  EXPECT_EQ(services.WriteHandle(1, Bytes("bc")).value, 2);
  // A write to handle 0 reports its byte as taken, yet the "x" does not reach the console output.
  EXPECT_EQ(services.WriteHandle(0, Bytes("x")).value, 1);
  services.DirectConsoleOutput('\r');
  EXPECT_EQ(dos.console_output(), "Abc\r");
}

TEST_F(SimulatedDosTest, FlushAndReadKeyDiscardsTypedKeysAndWaitsForAPressedOne) {
  dos.TypeAhead("xyz");
  // Typed keys are thrown away first, so nothing is left to wait for; the simulation throws where
  // a real DOS would wait.
  EXPECT_THROW(services.FlushAndReadKey(), std::logic_error);
  dos.PressKey('k');
  services.FlushAndReadKey();
  // One pressed key serves one call. The calls that throw are recorded too, hence the count of 3
  // below.
  EXPECT_THROW(services.FlushAndReadKey(), std::logic_error);
  EXPECT_EQ(platform.CallCount(Service::kFlushAndReadKey), 3);
}

TEST_F(SimulatedDosTest, CurrentDirectoryBelongsToTheCurrentDrive) {
  DirectoryName directory = "stale";
  // Here drive 0 means the current one, 1 is A: and 3 is C:. The stale text must be overwritten
  // even when the answer is the empty root.
  EXPECT_EQ(services.CurrentDirectory(0, directory).error, DosError::kNone);
  EXPECT_STREQ(directory, "");
  // The directory need not have been added first, and its name is kept in upper case.
  dos.ChangeDirectory("games\\levels");
  EXPECT_EQ(services.CurrentDirectory(3, directory).error, DosError::kNone);
  EXPECT_STREQ(directory, "GAMES\\LEVELS");
  EXPECT_EQ(Format(platform.trace().back()), "47h CurrentDirectory 3 -> \"GAMES\\LEVELS\"");
  EXPECT_EQ(services.CurrentDirectory(1, directory).error, DosError::kInvalidDrive);
  // Adding its root is what makes drive A: exist; until then it gives the invalid-drive error.
  dos.AddDirectory("A:\\");
  EXPECT_EQ(services.CurrentDirectory(1, directory).error, DosError::kNone);
  EXPECT_STREQ(directory, "");
  // SetCurrentDrive counts from 0 for A:, unlike CurrentDirectory. There is one current directory,
  // so it moves along with the drive, and A: now answers GAMES\LEVELS.
  dos.SetCurrentDrive(0);
  EXPECT_EQ(services.CurrentDrive(), 0);
  EXPECT_EQ(services.CurrentDirectory(0, directory).error, DosError::kNone);
  EXPECT_STREQ(directory, "GAMES\\LEVELS");
}

TEST_F(SimulatedDosTest, ExtendedErrorIsThatOfTheLastFailure) {
  dos.AddFile("C:\\WHITE.DAT", "");
  EXPECT_EQ(services.GetExtendedError(), DosError::kNone);
  EXPECT_EQ(services.OpenHandle("C:\\NONE.DAT", 0).error, DosError::kFileNotFound);
  Open("C:\\WHITE.DAT", 0);
  // The open that succeeded in between does not clear the earlier error.
  EXPECT_EQ(services.GetExtendedError(), DosError::kFileNotFound);
}

}  // namespace
}  // namespace veldrim::testing
