// The Win32 platform on real files in a fresh working directory: names, opens and creates,
// transfers, device information, the account of failures and the start-up queries.
#include "hosts/windows/windows_dos.h"

#include <float.h>
#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hosts/windows/windows_files.h"
#include "windows/run_windows_program.h"

namespace veldrim {
namespace {

using windows_tests::TemporaryDirectory;
using windows_tests::WorkingDirectory;

class WindowsDosTest : public ::testing::Test {
 protected:
  // The handle of an open that must succeed.
  uint16_t Open(std::string_view path, uint8_t access) {
    // The expectation records a failure and goes on, because gtest's ASSERT macros return void and
    // cannot stand in a method that gives a value. After a failed open, the caller still gets
    // whatever value the result carries.
    const DosResult<uint16_t> opened = host_.OpenHandle(path, access);
    EXPECT_FALSE(opened.failed()) << path << ": error " << CodeOf(opened.error);
    return opened.value;
  }

  void Close(uint16_t handle) { EXPECT_FALSE(host_.CloseHandle(handle).failed()); }

  std::string ReadAll(uint16_t handle) {
    std::string bytes;
    // Four bytes, so that longer files need several reads and the position must advance between
    // them: the ten bytes of "0123456789" take at least three reads, and one more that gives zero.
    uint8_t buffer[4];
    for (;;) {
      const DosResult<uint16_t> read = host_.ReadHandle(handle, buffer);
      EXPECT_FALSE(read.failed());
      // A count of zero without a failure is the end of the file. A failed read must end the loop
      // too, or a lasting error would repeat forever.
      if (read.failed() || read.value == 0) return bytes;
      bytes.append(reinterpret_cast<const char*>(buffer), read.value);
    }
  }

  // The account of the last failure, as the diagnostics show it.
  std::string LastFailure() const {
    const std::optional<HostFailure> failure = host_.LastFailure();
    // Tests compare with "(none)" to show that no failure is on record, as the UnknownAccessCode
    // case does.
    return failure ? failure->file + ": " + failure->reason : "(none)";
  }

  // The order of these three members matters. They are built from top to bottom, so the directory
  // exists before its path is taken as the working directory and before the host starts; they are
  // destroyed in reverse, so the host goes first and the directory last.
  TemporaryDirectory directory_;
  WorkingDirectory working_directory_{directory_.path()};
  WindowsDos host_;
};

TEST_F(WindowsDosTest, WorkingDirectoryIsTheRootOfDriveC) {
  EXPECT_EQ(host_.CurrentDrive(), kDriveC);
  // CurrentDrive counts drives from zero, while CurrentDirectory counts from one and keeps
  // kCurrentDriveNumber for the current drive. Drive C is therefore kDriveC + 1 here, and the 1
  // asked for below is drive A, which this host refuses.
  for (const uint8_t drive : {kCurrentDriveNumber, uint8_t{kDriveC + 1}}) {
    // Starts with text so that a call which succeeds without writing the name would be noticed.
    // The root's name is empty, since DOS gives the directory without drive and leading backslash.
    DirectoryName name = "not yet";
    ASSERT_FALSE(host_.CurrentDirectory(drive, name).failed()) << int{drive};
    EXPECT_STREQ(name, "") << int{drive};
  }
  DirectoryName name;
  const DosResult<> other_drive = host_.CurrentDirectory(1, name);
  EXPECT_EQ(other_drive.error, DosError::kInvalidDrive);
  EXPECT_EQ(host_.GetExtendedError(), DosError::kInvalidDrive);
  EXPECT_EQ(host_.GetVersion().major, 5);
  EXPECT_EQ(host_.GetVersion().minor, 0);
}

TEST_F(WindowsDosTest, OpensNamesWhateverTheirCaseAndReadsInOrder) {
  directory_.Write(L"White.Dat", "0123456789");
  const uint16_t handle = Open("C:\\WHITE.DAT", kAccessCodeRead);
  EXPECT_GE(handle, 5) << "0 to 4 are the standard devices";
  EXPECT_EQ(ReadAll(handle), "0123456789");
  // The name comes back as the directory spells it, not as the DOS path does.
  EXPECT_EQ(host_.HostName("C:\\WHITE.DAT"), "White.Dat");
  Close(handle);
}

TEST_F(WindowsDosTest, CreateNamesTheFileInLowerCaseAndNeverTruncates) {
  const DosResult<uint16_t> created = host_.CreateHandle("C:\\DOOM.WAD", 0);
  ASSERT_FALSE(created.failed()) << CodeOf(created.error);
  Close(created.value);
  EXPECT_EQ(directory_.Names(), std::vector<std::wstring>{L"doom.wad"});

  // The DOS create call empties a file that exists. Here the second create must leave the content
  // alone, which the text put in between the two creates shows.
  directory_.Write(L"doom.wad", "kept");
  const DosResult<uint16_t> again = host_.CreateHandle("C:\\DOOM.WAD", 0);
  ASSERT_FALSE(again.failed()) << CodeOf(again.error);
  Close(again.value);
  EXPECT_EQ(directory_.Read(L"doom.wad"), "kept");
}

TEST_F(WindowsDosTest, WritesAtTheMovedPositionAndGrowsWithZeros) {
  directory_.Write(L"doom.wad", "abc");
  const uint16_t handle = Open("C:\\DOOM.WAD", kAccessCodeWrite);
  const uint8_t mark[] = {0x04, 0x05};
  // Two bytes past the end of "abc". The write below puts 04 at offset 5, and offsets 3 and 4
  // become zeros.
  ASSERT_EQ(host_.MoveFilePointer(handle, 5).value, 5U);
  EXPECT_EQ(host_.WriteHandle(handle, std::span(mark, 1)).value, 1);
  // Back inside the file: 04 05 replace "bc" at offsets 1 and 2. The next write, made without a
  // move, must then land on offset 3 and replace the first of the zeros.
  ASSERT_EQ(host_.MoveFilePointer(handle, 1).value, 1U);
  EXPECT_EQ(host_.WriteHandle(handle, mark).value, 2) << "the position advances by the count";
  EXPECT_EQ(host_.WriteHandle(handle, std::span(mark, 1)).value, 1);
  Close(handle);
  // The length is given because the expected bytes hold a zero, at which a plain C string would
  // end after four of the six.
  EXPECT_EQ(directory_.Read(L"doom.wad"), std::string("a\x04\x05\x04\0\x04", 6));
}

TEST_F(WindowsDosTest, ReadAtOrPastTheEndGivesNothing) {
  directory_.Write(L"doom.wad", "abc");
  const uint16_t handle = Open("C:\\DOOM.WAD", kAccessCodeRead);
  uint8_t byte = 0;
  // Offset 3 is exactly the end of "abc" and 10 lies beyond it. Neither the move nor the read is
  // an error, and the handle still reads "bc" afterwards from offset 1.
  for (const uint32_t offset : {3U, 10U}) {
    ASSERT_FALSE(host_.MoveFilePointer(handle, offset).failed());
    const DosResult<uint16_t> read = host_.ReadHandle(handle, std::span(&byte, 1));
    EXPECT_FALSE(read.failed()) << offset;
    EXPECT_EQ(read.value, 0) << offset;
  }
  ASSERT_FALSE(host_.MoveFilePointer(handle, 1).failed());
  EXPECT_EQ(ReadAll(handle), "bc");
  Close(handle);
}

// A refused open: its DOS error, its extended error and the account of it.
struct RefusalCase {
  // Also the last part of the test's name, through the generator below the table, so it must be
  // unique and hold only characters that gtest allows in names.
  const char* name;
  std::string_view path;
  uint8_t access;
  DosError error;
  // Kept apart from error because the two can differ: a file held by another program gives
  // kAccessDenied with kSharingViolation behind it. In this table they agree.
  DosError extended;
  std::string failure;  // the account; where Windows words the reason, only the file's name
};

// Without this gtest would print the case as raw bytes. It is found by the type's namespace and so
// has to stay beside RefusalCase.
void PrintTo(const RefusalCase& test_case, std::ostream* out) { *out << test_case.name; }

// Takes WithParamInterface instead of TestWithParam, as the fixture already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class WindowsDosRefusalTest : public WindowsDosTest,
                              public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WindowsDosRefusalTest, GivesTheDosErrorAndSaysWhy) {
  const RefusalCase& test_case = GetParam();
  ASSERT_TRUE(CreateDirectoryW(directory_.PathOf(L"games").c_str(), nullptr));
  // A directory with the target's name serves the two directory cases. UnknownAccessCode names it
  // too, yet expects kInvalidAccess and no account, so the access code has to be judged ahead of
  // what the path leads to.
  ASSERT_TRUE(CreateDirectoryW(directory_.PathOf(L"doom.wad").c_str(), nullptr));

  const DosResult<uint16_t> opened = host_.OpenHandle(test_case.path, test_case.access);

  EXPECT_EQ(opened.error, test_case.error);
  EXPECT_EQ(host_.GetExtendedError(), test_case.extended);
  EXPECT_TRUE(LastFailure().starts_with(test_case.failure)) << LastFailure();
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsDosRefusalTest,
    ::testing::Values(
        RefusalCase{"MissingFile", "C:\\WHITE.DAT", kAccessCodeRead, DosError::kFileNotFound,
                    DosError::kFileNotFound, "white.dat: "},
        RefusalCase{"MissingDirectory", "C:\\NONE\\WHITE.DAT", kAccessCodeRead,
                    DosError::kPathNotFound, DosError::kPathNotFound, "none\\white.dat: "},
        RefusalCase{"FileInAnExistingDirectory", "C:\\GAMES\\WHITE.DAT", kAccessCodeRead,
                    DosError::kFileNotFound, DosError::kFileNotFound, "games\\white.dat: "},
        RefusalCase{"OtherDrive", "D:\\WHITE.DAT", kAccessCodeRead, DosError::kPathNotFound,
                    DosError::kPathNotFound,
                    "D:\\WHITE.DAT: not a file of the working directory (drive C:)"},
        RefusalCase{"DirectoryForReading", "C:\\DOOM.WAD", kAccessCodeRead, DosError::kAccessDenied,
                    DosError::kAccessDenied, "doom.wad: is a directory"},
        RefusalCase{"DirectoryForWriting", "C:\\DOOM.WAD", kAccessCodeWrite,
                    DosError::kAccessDenied, DosError::kAccessDenied, "doom.wad: is a directory"},
        RefusalCase{"UnknownAccessCode", "C:\\DOOM.WAD", 3, DosError::kInvalidAccess,
                    DosError::kInvalidAccess, "(none)"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(WindowsDosTest, ReadOnlyAttributeRefusesWriting) {
  directory_.Write(L"doom.wad", "abc");
  directory_.SetReadOnly(L"doom.wad");
  // The attribute bars only writing, so this open must succeed. It is closed before the next one,
  // since a reader still open would have the writer refused as a second open of the same file.
  const uint16_t reader = Open("C:\\DOOM.WAD", kAccessCodeRead);
  Close(reader);
  const DosResult<uint16_t> writer = host_.OpenHandle("C:\\DOOM.WAD", kAccessCodeWrite);
  if (!writer.failed()) {
    Close(writer.value);
    // Windows refuses it; wine leaves it to the Linux permission bits, which do not bind root.
    GTEST_SKIP() << "this system opens a read-only file for writing (wine as root)";
  }
  EXPECT_EQ(writer.error, DosError::kAccessDenied);
  EXPECT_EQ(host_.GetExtendedError(), DosError::kAccessDenied);
  EXPECT_EQ(LastFailure(),
            "doom.wad: read-only (the read-only attribute is set); attrib -r doom.wad clears it");
}

// Another program's share mode decides; the host's own opens share reading and writing.
TEST_F(WindowsDosTest, FileHeldWithoutSharingIsASharingViolation) {
  directory_.Write(L"doom.wad", "abc");
  // Share mode 0 refuses other opens for reading or writing until this handle is closed.
  const HANDLE held = CreateFileW(directory_.PathOf(L"doom.wad").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const DosResult<uint16_t> opened = host_.OpenHandle("C:\\DOOM.WAD", kAccessCodeRead);
  // This is the Win32 call, not the host's method of the same name. The host's account must
  // outlast it, as the expectations below read it afterwards.
  CloseHandle(held);
  EXPECT_EQ(opened.error, DosError::kAccessDenied);
  EXPECT_EQ(host_.GetExtendedError(), DosError::kSharingViolation);
  EXPECT_TRUE(LastFailure().starts_with("doom.wad: ")) << LastFailure();

  // Once the holder is gone the file opens for either; one at a time, as this process refuses a
  // second open of a file it writes.
  Close(Open("C:\\DOOM.WAD", kAccessCodeRead));
  Close(Open("C:\\DOOM.WAD", kAccessCodeWrite));
}

// The same file under two names, or under one twice: the list and the target must not be one
// file, so a second open is refused where either open writes, and the dry run's open for reading
// is refused as its open for writing would be.
TEST_F(WindowsDosTest, SecondOpenOfAFileThatIsWrittenIsRefused) {
  directory_.Write(L"white.dat", "1,0\r\n");
  // A hard link gives one file two directory entries, so comparing names would not reveal that
  // both paths lead to the same file.
  ASSERT_TRUE(CreateHardLinkW(directory_.PathOf(L"doom.wad").c_str(),
                              directory_.PathOf(L"white.dat").c_str(), nullptr))
      << GetLastError();
  const uint16_t list = Open("C:\\WHITE.DAT", kAccessCodeRead);
  // Two opens for reading may stand side by side; only the open that writes is refused, with
  // kLockViolation where another program's hold gives kSharingViolation.
  Close(Open("C:\\WHITE.DAT", kAccessCodeRead));
  const DosResult<uint16_t> writer = host_.OpenHandle("C:\\DOOM.WAD", kAccessCodeReadWrite);
  EXPECT_EQ(writer.error, DosError::kAccessDenied);
  EXPECT_EQ(host_.GetExtendedError(), DosError::kLockViolation);
  EXPECT_EQ(LastFailure(), "doom.wad: is the same file as white.dat, which is open already");

  const uint16_t reader = Open("C:\\DOOM.WAD", kAccessCodeRead);
  // RefuseWriting answers as the refused open for writing did and also closes the handle, so the
  // close below must find it invalid.
  EXPECT_EQ(host_.RefuseWriting(reader), DosError::kAccessDenied);
  EXPECT_EQ(host_.CloseHandle(reader).error, DosError::kInvalidHandle) << "left open";
  Close(list);
}

TEST_F(WindowsDosTest, SuccessForgetsTheLastFailure) {
  directory_.Write(L"white.dat", "1");
  EXPECT_TRUE(host_.OpenHandle("C:\\DOOM.WAD", kAccessCodeRead).failed());
  EXPECT_TRUE(LastFailure().starts_with("doom.wad: ")) << LastFailure();
  Close(Open("C:\\WHITE.DAT", kAccessCodeRead));
  EXPECT_EQ(LastFailure(), "(none)");
}

TEST_F(WindowsDosTest, ClosedSlotIsTakenAgainAndUnknownHandlesAreInvalid) {
  directory_.Write(L"white.dat", "1");
  const uint16_t first = Open("C:\\WHITE.DAT", kAccessCodeRead);
  Close(first);
  EXPECT_EQ(host_.CloseHandle(first).error, DosError::kInvalidHandle);
  // The lowest free slot is given out again. This handle stays open, which makes first + 1 below a
  // number that was not handed out.
  EXPECT_EQ(Open("C:\\WHITE.DAT", kAccessCodeRead), first);
  uint8_t byte = 0;
  EXPECT_EQ(host_.ReadHandle(first + 1, std::span(&byte, 1)).error, DosError::kInvalidHandle);
  // Handles 3 and 4 belong to the standard devices, and these calls do not serve them.
  EXPECT_EQ(host_.MoveFilePointer(3, 0).error, DosError::kInvalidHandle);
  EXPECT_EQ(host_.GetDeviceInformation(4).error, DosError::kInvalidHandle);
  EXPECT_EQ(host_.SetDeviceInformation(first + 1, 0).error, DosError::kInvalidHandle);
}

TEST_F(WindowsDosTest, DeviceInformationTellsDiskFilesFromDevices) {
  directory_.Write(L"white.dat", "1");
  const uint16_t file = Open("C:\\WHITE.DAT", kAccessCodeRead);
  // For a disk file the information is just the drive number, with the device bit clear.
  EXPECT_EQ(host_.GetDeviceInformation(file).value, kDriveC);
  Close(file);
  // NUL is a character device but no console.
  const uint16_t device = Open("C:\\NUL", kAccessCodeWrite);
  EXPECT_EQ(host_.GetDeviceInformation(device).value, kDeviceCharacter);
  EXPECT_FALSE(host_.SetDeviceInformation(device, kDeviceCharacter | kDeviceRawMode).failed());
  const uint8_t byte = 0x04;
  // Moving on a device has to succeed although it has no position to keep, and the write then
  // reports its full count.
  ASSERT_FALSE(host_.MoveFilePointer(device, 7).failed());
  EXPECT_EQ(host_.WriteHandle(device, std::span(&byte, 1)).value, 1);
  Close(device);
}

TEST_F(WindowsDosTest, EnvironmentValueStaysForTheRun) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"VELDRIM_TEST_VALUE", L"  on"));
  const std::optional<std::string_view> value = host_.EnvironmentValue("VELDRIM_TEST_VALUE");
  EXPECT_EQ(host_.EnvironmentValue("VELDRIM_TEST_MISSING"), std::nullopt);
  EXPECT_EQ(host_.EnvironmentValue("VELDRIM_TEST_MISSING"), std::nullopt) << "asked again";
  // A variable that is set but empty must differ from a missing one. GetEnvironmentVariableW
  // returns zero for both, and only the last error tells them apart.
  ASSERT_TRUE(SetEnvironmentVariableW(L"VELDRIM_TEST_EMPTY", L""));
  EXPECT_EQ(host_.EnvironmentValue("VELDRIM_TEST_EMPTY"), std::optional<std::string_view>(""));
  // Checked last on purpose: the view must still read "  on", leading blanks included, after the
  // three look-ups made since.
  EXPECT_EQ(value, std::optional<std::string_view>("  on"));
}

TEST_F(WindowsDosTest, CoprocessorTestNeedsRoundingToNearest) {
  EXPECT_TRUE(host_.CoprocessorPresent());
  EXPECT_TRUE(host_.CoprocessorPassesTest());
  // A mask of zero changes nothing and only reads the control word. The rounding mode is put back
  // before the expectation, as it would otherwise reach the tests that run later on this thread.
  const unsigned saved = _controlfp(0, 0);
  _controlfp(_RC_UP, _MCW_RC);
  const bool passes_rounding_up = host_.CoprocessorPassesTest();
  _controlfp(saved, _MCW_RC);
  EXPECT_FALSE(passes_rounding_up);
}

// Turns kind and byte into one text, so that a single comparison covers both and a mismatch reads
// plainly. The byte is looked at only where the kind says there is one.
std::string Describe(const HostAccount::ByteFound& found) {
  switch (found.kind) {
    case HostAccount::ByteFound::Kind::kByte:
      return "byte " + std::to_string(found.byte);
    case HostAccount::ByteFound::Kind::kPastTheEnd:
      return "past the end";
    case HostAccount::ByteFound::Kind::kUnread:
      return "unread";
  }
  return "?";
}

// What a mark would find, read by the host through a handle of its own, where the run's handle
// is open for writing only; a device holds no disk file's bytes.
TEST_F(WindowsDosTest, ByteAtReadsAWriteOnlyTargetAndNoDevice) {
  directory_.Write(L"doom.wad", "ABC");
  const uint16_t handle = Open("C:\\DOOM.WAD", kAccessCodeWrite);
  EXPECT_EQ(Describe(host_.ByteAt(handle, 0)), "byte 65");
  EXPECT_EQ(Describe(host_.ByteAt(handle, 2)), "byte 67");
  EXPECT_EQ(Describe(host_.ByteAt(handle, 3)), "past the end");
  // An offset cut to 32 bits would become 0 and give "byte 65", so this shows that the full width
  // is kept.
  EXPECT_EQ(Describe(host_.ByteAt(handle, uint64_t{1} << 32)), "past the end");
  const uint8_t mark = 0x04;
  ASSERT_FALSE(host_.MoveFilePointer(handle, 1).failed());
  ASSERT_EQ(host_.WriteHandle(handle, std::span(&mark, 1)).value, 1);
  // The byte was 66, the "B" of "ABC". The host's own handle must see what the run's handle has
  // just written.
  EXPECT_EQ(Describe(host_.ByteAt(handle, 1)), "byte 4");
  Close(handle);
  EXPECT_EQ(Describe(host_.ByteAt(handle, 0)), "unread") << "a closed handle";
  const uint16_t device = Open("C:\\NUL", kAccessCodeWrite);
  EXPECT_EQ(Describe(host_.ByteAt(device, 0)), "unread");
  Close(device);
}

TEST_F(WindowsDosTest, IsDiskFileOnlyForAFileOnADisk) {
  directory_.Write(L"white.dat", "1");
  directory_.Write(L"given.lst", "1");
  ASSERT_TRUE(CreateDirectoryW(L"folder", nullptr));
  WindowsFiles files(host_);
  EXPECT_TRUE(files.IsDiskFile("C:\\WHITE.DAT"));
  EXPECT_FALSE(files.IsDiskFile("C:\\FOLDER"));
  EXPECT_FALSE(files.IsDiskFile("C:\\MISSING.DAT"));
  EXPECT_FALSE(files.IsDiskFile("C:\\NUL"));
  EXPECT_FALSE(files.IsDiskFile("D:\\WHITE.DAT"));
  // A pipe named on the command line is not connected to by the look.
  const wchar_t pipe_name[] = L"\\\\.\\pipe\\veldrim-is-disk-file";
  // Without waiting, the server's connect tells at once whether a client came.
  HANDLE pipe = CreateNamedPipeW(pipe_name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 0,
                                 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  // Ties the two fixed DOS paths to names from the command line: the list becomes the pipe, the
  // target an ordinary file.
  files.NameFiles(NamedFiles{"\\\\.\\pipe\\veldrim-is-disk-file", "given.lst"});
  EXPECT_FALSE(files.IsDiskFile(kListDosPath));
  EXPECT_TRUE(files.IsDiskFile(kTargetDosPath));
  const BOOL connected = ConnectNamedPipe(pipe, nullptr);
  EXPECT_FALSE(!connected && GetLastError() == ERROR_PIPE_CONNECTED) << "the look connected to it";
  CloseHandle(pipe);
}

// The files of the target's kind beside it are found by a listing of its directory: names
// compared without regard to case, each named as the directory spells it after the target's
// directory as it was given, in byte order; the target itself and directories left out.
TEST_F(WindowsDosTest, OthersOfItsKindNamesTheFilesBesideTheTarget) {
  // White.wad.txt and DOOM2.WADX have other extensions, "wad" has none and ".wad" has nothing
  // before it. DOOM2.WADX matters because a Win32 search for *.wad can match a longer extension
  // through the file's short name.
  for (const wchar_t* name : {L"DOOM.WAD", L"DOOM2.WAD", L"tnt.Wad", L"d\u00fcr.wad",
                              L"white.wad.txt", L"wad", L".wad", L"DOOM2.WADX"}) {
    directory_.Write(name, "abcd");
  }
  ASSERT_TRUE(CreateDirectoryW(L"levels.wad", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"maps", nullptr));
  directory_.Write(L"maps\\E2.WAD", "abcd");
  directory_.Write(L"maps\\e1.wad", "abcd");
  WindowsFiles files(host_);
  using Names = std::vector<std::string>;
  // Byte order puts capitals first: "D" is 0x44, "d" 0x64 and "t" 0x74. The u with two dots comes
  // back as the UTF-8 bytes C3 BC.
  EXPECT_EQ(files.OthersOfItsKind(kTargetDosPath),
            (Names{"DOOM2.WAD", "d\xC3\xBCr.wad", "tnt.Wad"}));
  struct Case {
    const char* target;
    Names others;
  };
  // The target need not exist, as e9.wad shows. E1.WAD leaves out e1.wad despite the case and
  // keeps its forward slash in the answer. A target without an extension, in a missing directory
  // or naming a device has no others.
  for (const Case& test : {Case{"maps\\e9.wad", {"maps\\E2.WAD", "maps\\e1.wad"}},
                           Case{"maps/E1.WAD", {"maps/E2.WAD"}}, Case{"maps/e1", {}},
                           Case{"missing\\doom.wad", {}}, Case{"NUL", {}}}) {
    SCOPED_TRACE(test.target);
    files.NameFiles(NamedFiles{std::nullopt, test.target});
    EXPECT_EQ(files.OthersOfItsKind(kTargetDosPath), test.others);
  }
}

}  // namespace
}  // namespace veldrim
