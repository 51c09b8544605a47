/*
 * Runs PosixDos against real files, FIFOs, sockets, locks and terminals, and checks the DOS
 * results, the extended errors and what is left on disk. The fixture puts a test in a scratch
 * working directory, where entries are staged by relative host names and reached through dos_ by
 * their C: paths. A handle is the number of a POSIX descriptor, so some tests pass descriptors
 * they opened themselves. Extended errors and failure accounts must be asked for before the next
 * call replaces them. Lasting changes to a process are made in a child, which reports a string:
 * empty for success, led by kSkipPrefix where the staging was not possible.
 */
#include "hosts/posix/posix_dos.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "hosts/child_process.h"
#include "hosts/posix/errno_outcome.h"
#include "hosts/scratch_working_directory.h"
#include "support/read_to_end.h"

namespace veldrim {
namespace {

namespace fs = std::filesystem;
using testing::InChildProcess;
using testing::kSkipPrefix;

// Makes one piece of a child's report, such as "open: error 5, value 0; ". The closing "; " lets
// several pieces be appended to one string.
std::string DescribeFailure(const char* what, const DosResult<uint16_t>& result) {
  return std::string(what) + ": error " + std::to_string(CodeOf(result.error)) + ", value " +
         std::to_string(result.value) + "; ";
}

// Each test runs in a fresh temporary directory, which the host sees as the root of drive C:.
class PosixDosTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test removes or creates
  // entries in a directory that is not its scratch directory.
  void SetUp() override { ASSERT_TRUE(working_.ready()) << strerror(errno); }

  // A name ending in "/" is a directory; a file holds its own name unless told otherwise.
  static void Make(const std::string& name, mode_t mode = 0644) {
    // mkdir makes a single level, so a list of entries must name "Games/" before "Games/Doom.Wad".
    // The mode argument applies to files; a directory gets 0755.
    if (name.ends_with('/')) {
      ASSERT_EQ(mkdir(name.c_str(), 0755), 0) << name;
    } else {
      // A file that holds its own name shows which spelling an open reached: reading "White.Dat"
      // back through C:\WHITE.DAT names the entry that was chosen.
      MakeFile(name, name, mode);
    }
  }

  static void MakeFile(const std::string& name, std::string_view contents, mode_t mode = 0644) {
    // A fatal assertion returns from this helper alone; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(testing::WriteFile(name, contents, mode));
  }

  static std::string Contents(const std::string& name) { return testing::FileContents(name); }

  // Every entry below the working directory, sorted, directories with a trailing "/".
  static std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(".")) {
      // The iterator yields paths such as "./Games/new.dat"; taking them relative to "." leaves
      // "Games/new.dat", the form in which the tests write their expectations.
      std::string name = entry.path().lexically_relative(".").string();
      if (entry.is_directory()) name += "/";
      names.push_back(name);
    }
    // Directory order is unspecified, so the names are sorted by byte. Capitals come before small
    // letters: "Games/" sorts before "doom.wad".
    std::sort(names.begin(), names.end());
    return names;
  }

  // Reads from the handle's current position in pieces of up to 512 bytes until a read delivers
  // nothing. A failed read also ends the loop and returns what came before it, so the caller sees
  // a failure as contents that are too short.
  std::string ReadThroughDos(uint16_t handle) {
    std::string contents;
    uint8_t buffer[512];
    for (;;) {
      const DosResult<uint16_t> result = dos_.ReadHandle(handle, buffer);
      if (result.failed() || result.value == 0) return contents;
      contents.append(reinterpret_cast<const char*>(buffer), result.value);
    }
  }

  // The span points into the text and copies nothing, so the text must outlive the call; the tests
  // pass literals. A literal converts up to its first zero byte, so a zero byte cannot be written
  // through this helper without an explicit length.
  static std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }

  // Declared before dos_, so the scratch directory is set up before the host is constructed and
  // outlives it.
  testing::ScratchWorkingDirectory working_{"veldrim-host"};
  PosixDos dos_;
};

// One staged directory and the spelling that must win in it. The expected name doubles as the
// expected contents, because Make writes a file's name into it.
struct LookupCase {
  const char* description;
  std::vector<std::string> entries;
  const char* dos_path;
  const char* expected;  // the entry whose contents the open delivers
};

// Several spellings of one name can exist side by side on the host, while DOS knows one. Each case
// stages the rivals, opens the DOS path and reads the contents to learn which entry was taken.
TEST_F(PosixDosTest, NameLookupPrefersLowerThenUpperThenFirstInByteOrder) {
  // In the byte-order case neither "white.dat" nor "WHITE.DAT" exists. "WHITE.DaT" wins over
  // "WHITE.dAT" because they first differ at "D" (0x44) against "d" (0x64). In the last case
  // "Games" wins over "gAMES" for the same reason, and the file lies in the winner alone.
  const LookupCase cases[] = {
      {"the lower-case spelling first",
       {"WHITE.DAT", "white.dat", "White.Dat"},
       "C:\\WHITE.DAT",
       "white.dat"},
      {"then the upper-case spelling",
       {"WHITE.DAT", "White.Dat", "WHITE.dat"},
       "C:\\WHITE.DAT",
       "WHITE.DAT"},
      {"then another spelling", {"White.Dat"}, "C:\\WHITE.DAT", "White.Dat"},
      {"the first other spelling in byte order, not in directory order",
       {"wHITE.DAT", "White.Dat", "WHITE.dAT", "WhItE.dAt", "wHiTe.DaT", "WHITE.DaT"},
       "C:\\WHITE.DAT",
       "WHITE.DaT"},
      {"a slash separates like a backslash",
       {"Games/", "Games/Doom.Wad"},
       "C:/GAMES/DOOM.WAD",
       "Games/Doom.Wad"},
      {"every directory of the path is looked up",
       {"Games/", "Games/Old/", "Games/Old/Doom.Wad", "gAMES/"},
       "C:\\GAMES\\OLD\\DOOM.WAD",
       "Games/Old/Doom.Wad"},
  };
  for (const LookupCase& test : cases) {
    SCOPED_TRACE(test.description);
    // A spelling left over from the case before could win the lookup, so each case starts from an
    // empty directory.
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) fs::remove_all(entry);
    for (const std::string& entry : test.entries) Make(entry);

    const DosResult<uint16_t> opened = dos_.OpenHandle(test.dos_path, 0);
    ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
    EXPECT_EQ(ReadThroughDos(opened.value), test.expected);
    EXPECT_EQ(dos_.CloseHandle(opened.value).error, DosError::kNone);
  }
}

// An existing directory keeps its spelling, and just the new last component is put in lower case:
// C:\GAMES\NEW.DAT becomes "Games/new.dat", with no second directory "games" beside "Games".
TEST_F(PosixDosTest, CreateNamesAMissingFileInLowerCaseInsideTheFoundDirectory) {
  Make("Games/");
  const DosResult<uint16_t> root_file = dos_.CreateHandle("C:\\DOOM.WAD", 0);
  ASSERT_FALSE(root_file.failed()) << CodeOf(root_file.error);
  EXPECT_EQ(dos_.CloseHandle(root_file.value).error, DosError::kNone);
  const DosResult<uint16_t> nested_file = dos_.CreateHandle("C:\\GAMES\\NEW.DAT", 0);
  ASSERT_FALSE(nested_file.failed()) << CodeOf(nested_file.error);
  EXPECT_EQ(dos_.CloseHandle(nested_file.value).error, DosError::kNone);

  EXPECT_EQ(Entries(), (std::vector<std::string>{"Games/", "Games/new.dat", "doom.wad"}));
  EXPECT_EQ(fs::file_size("doom.wad"), 0u);
}

// A create that looked for the lower-case name alone would put "doom.wad" beside "DOOM.WAD", and
// one that truncated would empty the file. The list of entries rules out the first, the contents
// rule out the second.
TEST_F(PosixDosTest, CreateOpensAnExistingFileInAnotherCaseWithoutTruncatingIt) {
  MakeFile("DOOM.WAD", "keep these bytes");
  const DosResult<uint16_t> created = dos_.CreateHandle("C:\\DOOM.WAD", 0);
  ASSERT_FALSE(created.failed()) << CodeOf(created.error);
  EXPECT_EQ(dos_.CloseHandle(created.value).error, DosError::kNone);
  MakeFile("Other.Wad", "and these");
  const DosResult<uint16_t> other = dos_.CreateHandle("C:\\OTHER.WAD", 0);
  ASSERT_FALSE(other.failed()) << CodeOf(other.error);
  EXPECT_EQ(dos_.CloseHandle(other.value).error, DosError::kNone);

  EXPECT_EQ(Entries(), (std::vector<std::string>{"DOOM.WAD", "Other.Wad"}));
  EXPECT_EQ(Contents("DOOM.WAD"), "keep these bytes");
  EXPECT_EQ(Contents("Other.Wad"), "and these");
}

TEST_F(PosixDosTest, CreatedFileHasModeReadWriteForAllLessTheUmask) {
  // The umask belongs to the whole process. It is set to a known value, so that 0666 less 022
  // gives 0644, and put back before the first assertion that could leave the test.
  const mode_t previous = umask(022);
  const DosResult<uint16_t> created = dos_.CreateHandle("C:\\DOOM.WAD", 0);
  umask(previous);
  ASSERT_FALSE(created.failed()) << CodeOf(created.error);
  EXPECT_EQ(dos_.CloseHandle(created.value).error, DosError::kNone);
  struct stat status;
  ASSERT_EQ(stat("doom.wad", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// The extended error is compared just where the open fails; a case that expects success carries 0
// in both fields.
struct OpenCase {
  const char* description;
  std::vector<std::string> entries;
  const char* dos_path;
  uint8_t access;
  // As DOS numbers them; 0: the open succeeds.
  uint16_t error;
  uint16_t extended;
};

// The cases separate error 2, where the directory exists but the file does not, from error 3,
// where the path before the name cannot be followed. That includes a plain file used as a
// directory, another drive and a ".." above the root.
TEST_F(PosixDosTest, OpenReportsTheDosErrorOfEachFailure) {
  const OpenCase cases[] = {
      {"a missing file", {}, "C:\\WHITE.DAT", 0, 2, 2},
      {"a missing file, for writing", {}, "C:\\DOOM.WAD", 1, 2, 2},
      {"a name that differs in more than case", {"white_dat"}, "C:\\WHITE.DAT", 0, 2, 2},
      {"a missing directory", {}, "C:\\GAMES\\WHITE.DAT", 0, 3, 3},
      {"a missing directory, for writing", {}, "C:\\GAMES\\DOOM.WAD", 1, 3, 3},
      {"a file in place of a directory", {"GAMES"}, "C:\\GAMES\\WHITE.DAT", 0, 3, 3},
      {"another drive", {"white.dat"}, "D:\\WHITE.DAT", 0, 3, 3},
      {"a path that leaves the drive", {"white.dat"}, "C:\\..\\WHITE.DAT", 0, 3, 3},
      {"no file name", {}, "C:\\", 0, 3, 3},
      {"a directory for reading", {"games/"}, "C:\\GAMES", 0, 5, 5},
      {"a directory for writing", {"games/"}, "C:\\GAMES", 1, 5, 5},
      {"an access code DOS does not know", {"white.dat"}, "C:\\WHITE.DAT", 3, 12, 12},
      {"sharing bits are no access code", {"white.dat"}, "C:\\WHITE.DAT", 0x40, 0, 0},
  };
  for (const OpenCase& test : cases) {
    SCOPED_TRACE(test.description);
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) fs::remove_all(entry);
    for (const std::string& entry : test.entries) Make(entry);

    const DosResult<uint16_t> opened = dos_.OpenHandle(test.dos_path, test.access);
    EXPECT_EQ(CodeOf(opened.error), test.error);
    // The extended error is read straight after the failed open, before another call on dos_ could
    // replace it.
    if (opened.failed()) {
      EXPECT_EQ(CodeOf(dos_.GetExtendedError()), test.extended);
    } else {
      EXPECT_EQ(dos_.CloseHandle(opened.value).error, DosError::kNone);
    }
    EXPECT_EQ(Entries(), [&] {
      // Entries() returns sorted names, so the staged list is sorted as well before the two are
      // compared.
      std::vector<std::string> expected = test.entries;
      std::sort(expected.begin(), expected.end());
      return expected;
    }()) << "an open creates nothing";
  }
}

// The superuser may write any file, but DOS's read-only attribute holds for everybody.
TEST_F(PosixDosTest, FileWithoutOwnerWriteBitIsReadOnlyForEveryUser) {
  MakeFile("doom.wad", "original", 0444);
  // Access 1 is writing and 2 is reading and writing. Both must be refused from the file's mode
  // bits, because a test run by the superuser would get the file from the kernel in spite of mode
  // 0444.
  for (const uint8_t access : {1, 2}) {
    SCOPED_TRACE(access);
    const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\DOOM.WAD", access);
    EXPECT_EQ(opened.error, DosError::kAccessDenied);
    EXPECT_EQ(dos_.GetExtendedError(), DosError::kAccessDenied);
  }
  const DosResult<uint16_t> created = dos_.CreateHandle("C:\\DOOM.WAD", 0);
  EXPECT_EQ(created.error, DosError::kAccessDenied);

  // Reading must still work, and it also shows that the refused opens and the refused create left
  // the contents alone.
  const DosResult<uint16_t> for_reading = dos_.OpenHandle("C:\\DOOM.WAD", 0);
  ASSERT_FALSE(for_reading.failed()) << CodeOf(for_reading.error);
  EXPECT_EQ(ReadThroughDos(for_reading.value), "original");
  EXPECT_EQ(dos_.CloseHandle(for_reading.value).error, DosError::kNone);
}

TEST_F(PosixDosTest, CreateReportsTheDosErrorOfEachFailure) {
  Make("games/");
  // Neither "old" nor another spelling of it exists, and a create does not make the directories of
  // its path, so this is path not found and not file not found.
  const DosResult<uint16_t> in_missing_directory = dos_.CreateHandle("C:\\OLD\\DOOM.WAD", 0);
  EXPECT_EQ(in_missing_directory.error, DosError::kPathNotFound);
  EXPECT_EQ(dos_.GetExtendedError(), DosError::kPathNotFound);
  const DosResult<uint16_t> on_directory = dos_.CreateHandle("C:\\GAMES", 0);
  EXPECT_EQ(on_directory.error, DosError::kAccessDenied);
  EXPECT_EQ(dos_.GetExtendedError(), DosError::kAccessDenied);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"games/"}));
}

// A handle has its own position and, once MoveFilePointer has been called, a recorded one. The
// test writes through the first, then the second, then moves backwards, and checks that the bytes
// in between stay as they were.
TEST_F(PosixDosTest, WriteAfterMoveFilePointerLandsAtTheRecordedPositionAndAdvances) {
  MakeFile("doom.wad", "abcdef");
  const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\DOOM.WAD", 1);
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
  const uint16_t handle = opened.value;

  // Without a recorded position the write goes to the handle's own position: the start.
  EXPECT_EQ(dos_.WriteHandle(handle, Bytes("A")).value, 1);
  const DosResult<uint32_t> moved = dos_.MoveFilePointer(handle, 3);
  ASSERT_FALSE(moved.failed()) << CodeOf(moved.error);
  EXPECT_EQ(moved.value, 3u);
  // The write at 3 must leave the recorded position at 4, so that "Y" follows "X". If it stayed at
  // 3, "Y" would overwrite "X".
  EXPECT_EQ(dos_.WriteHandle(handle, Bytes("X")).value, 1);
  EXPECT_EQ(dos_.WriteHandle(handle, Bytes("Y")).value, 1);  // the recorded position advanced
  ASSERT_FALSE(dos_.MoveFilePointer(handle, 1).failed());
  EXPECT_EQ(dos_.WriteHandle(handle, Bytes("\x04")).value, 1);
  EXPECT_EQ(dos_.CloseHandle(handle).error, DosError::kNone);

  // From "abcdef": "A" at 0, "X" at 3, "Y" at 4, byte 4 at offset 1. The literal is split because
  // "\x04c" would be read as one longer hexadecimal escape.
  EXPECT_EQ(Contents("doom.wad"), std::string("A\x04"
                                              "cXYf"));
}

// The file holds 2 bytes and the write lands at offset 9, so offsets 2 to 8 are filled with seven
// zero bytes and the file ends up 10 bytes long.
TEST_F(PosixDosTest, WritePastTheEndGrowsTheFileWithZeroBytes) {
  MakeFile("doom.wad", "ab");
  const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\DOOM.WAD", 1);
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
  ASSERT_FALSE(dos_.MoveFilePointer(opened.value, 9).failed());
  EXPECT_EQ(dos_.WriteHandle(opened.value, Bytes("\x04")).value, 1);
  EXPECT_EQ(dos_.CloseHandle(opened.value).error, DosError::kNone);

  // The explicit length of 10 is needed: without it the string would end at the first zero byte,
  // after "ab".
  EXPECT_EQ(Contents("doom.wad"), std::string("ab\0\0\0\0\0\0\0\x04", 10));
}

// From offset 4 a read of three bytes gives "456" and leaves the position at 7, from where the
// following reads deliver "789" up to the end of the file.
TEST_F(PosixDosTest, ReadAfterMoveFilePointerStartsAtTheRecordedPosition) {
  MakeFile("white.dat", "0123456789");
  const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\WHITE.DAT", 0);
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
  ASSERT_FALSE(dos_.MoveFilePointer(opened.value, 4).failed());
  uint8_t buffer[3];
  EXPECT_EQ(dos_.ReadHandle(opened.value, buffer).value, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "456");
  EXPECT_EQ(ReadThroughDos(opened.value), "789");
  EXPECT_EQ(dos_.CloseHandle(opened.value).error, DosError::kNone);
}

// The descriptor number comes back for the next open; the new file must not inherit the position.
TEST_F(PosixDosTest, CloseForgetsTheRecordedPosition) {
  MakeFile("first.dat", "first");
  MakeFile("second.dat", "second");
  const DosResult<uint16_t> first = dos_.OpenHandle("C:\\FIRST.DAT", 1);
  ASSERT_FALSE(first.failed());
  // Leaves a recorded position of 4 behind. If it survived the close, the "S" written below would
  // land at offset 4 of the other file and make it "secoSd" instead of "Second".
  ASSERT_FALSE(dos_.MoveFilePointer(first.value, 4).failed());
  EXPECT_EQ(dos_.CloseHandle(first.value).error, DosError::kNone);
  const DosResult<uint16_t> second = dos_.OpenHandle("C:\\SECOND.DAT", 1);
  ASSERT_FALSE(second.failed());
  // POSIX hands out the lowest free descriptor, so closing the first file makes its number the one
  // for the second. Without that reuse a leftover position would go unnoticed.
  ASSERT_EQ(second.value, first.value) << "the test needs the descriptor to be reused";
  EXPECT_EQ(dos_.WriteHandle(second.value, Bytes("S")).value, 1);
  EXPECT_EQ(dos_.CloseHandle(second.value).error, DosError::kNone);

  EXPECT_EQ(Contents("second.dat"), "Second");
  EXPECT_EQ(Contents("first.dat"), "first");
}

// The handle was valid once, so state kept under its number must be gone after the close. A second
// close and five other operations all have to report the invalid handle, even the move to 0, which
// needs no data.
TEST_F(PosixDosTest, HandleOperationsOnAClosedHandleAreInvalidHandle) {
  MakeFile("doom.wad", "x");
  const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\DOOM.WAD", 1);
  ASSERT_FALSE(opened.failed());
  const uint16_t handle = opened.value;
  EXPECT_EQ(dos_.CloseHandle(handle).error, DosError::kNone);

  uint8_t buffer[1];
  EXPECT_EQ(dos_.CloseHandle(handle).error, DosError::kInvalidHandle);
  EXPECT_EQ(dos_.GetExtendedError(), DosError::kInvalidHandle);
  EXPECT_EQ(dos_.MoveFilePointer(handle, 0).error, DosError::kInvalidHandle);
  EXPECT_EQ(dos_.WriteHandle(handle, Bytes("x")).error, DosError::kInvalidHandle);
  EXPECT_EQ(dos_.ReadHandle(handle, buffer).error, DosError::kInvalidHandle);
  EXPECT_EQ(dos_.GetDeviceInformation(handle).error, DosError::kInvalidHandle);
  EXPECT_EQ(dos_.SetDeviceInformation(handle, 0x20).error, DosError::kInvalidHandle);
}

// A full character device is a full disk to DOS: the write takes nothing and does not fail.
TEST_F(PosixDosTest, WriteToAFullDeviceTakesNothingWithoutFailing) {
  // Opened directly and passed on as a handle, since the handle is the descriptor number. Writes
  // to this device fail with ENOSPC, which the host must turn into a success of 0 bytes.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  const DosResult<uint16_t> written = dos_.WriteHandle(static_cast<uint16_t>(full), Bytes("x"));
  // Closed before the expectations and after the result is stored, so the descriptor is given back
  // whatever they find.
  close(full);
  EXPECT_FALSE(written.failed()) << CodeOf(written.error);
  EXPECT_EQ(written.value, 0);
}

// Runs in a child because a lowered hard limit and an ignored signal would stay in force for the
// tests that follow. The file is on the shared disk, so the parent can check it afterwards.
TEST_F(PosixDosTest, WriteBeyondTheFileSizeLimitTakesNothingWithoutFailing) {
  MakeFile("doom.wad", "");
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, the error under test.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, 4};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
    const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\DOOM.WAD", 1);
    if (opened.failed()) return DescribeFailure("open", opened);
    std::string report;
    // With a limit of 4 bytes, a write at offset 2 makes the file 3 bytes long and fits, while one
    // at offset 10 lies beyond the limit and must report 0 bytes.
    if (dos_.MoveFilePointer(opened.value, 2).failed()) report += "first move failed; ";
    const DosResult<uint16_t> inside = dos_.WriteHandle(opened.value, Bytes("\x04"));
    if (inside.failed() || inside.value != 1) report += DescribeFailure("inside the limit", inside);
    if (dos_.MoveFilePointer(opened.value, 10).failed()) report += "second move failed; ";
    const DosResult<uint16_t> beyond = dos_.WriteHandle(opened.value, Bytes("\x04"));
    if (beyond.failed() || beyond.value != 0) report += DescribeFailure("beyond the limit", beyond);
    return report;
  }));
  // The write beyond the limit must not have grown the file: it ends with the byte at offset 2,
  // after two zero bytes of filling.
  EXPECT_EQ(Contents("doom.wad"), std::string("\0\0\x04", 3));
}

// Owns the master side of a new pseudo-terminal and closes it at the end of its scope. A failed
// step of the set-up leaves the slave name empty, so ready() must be checked before the other
// methods are used.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    // ptsname may return a buffer that its next call overwrites, so the name is kept as a string.
    slave_name_ = ptsname(master_);
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  bool ready() const { return master_ >= 0 && !slave_name_.empty(); }
  int master() const { return master_; }
  // The caller owns the descriptor returned. O_NOCTTY by default keeps the terminal from becoming
  // the controlling terminal of the test process; the key test passes 0 because its child wants
  // exactly that.
  int OpenSlave(int extra_flags = O_NOCTTY) const {
    return open(slave_name_.c_str(), O_RDWR | O_CLOEXEC | extra_flags);
  }

 private:
  int master_ = -1;
  std::string slave_name_;
};

// Walks from a disk file over the null device and a pipe to a terminal. The file opened through
// dos_ reports its drive, and the descriptors opened directly report device bits.
TEST_F(PosixDosTest, DeviceInformationTellsDiskFilesFromDevicesAndConsoles) {
  MakeFile("doom.wad", "");
  const DosResult<uint16_t> file = dos_.OpenHandle("C:\\DOOM.WAD", 1);
  ASSERT_FALSE(file.failed());
  EXPECT_EQ(dos_.GetDeviceInformation(file.value).value, 0x0002) << "a disk file on drive C:";
  EXPECT_EQ(dos_.SetDeviceInformation(file.value, 0x22).error, DosError::kNone);
  EXPECT_EQ(dos_.CloseHandle(file.value).error, DosError::kNone);

  const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null_device, 0);
  // Bit 0x80 marks a device. A pipe has it as well, although it is no character device, because it
  // is no disk file either.
  EXPECT_EQ(dos_.GetDeviceInformation(static_cast<uint16_t>(null_device)).value, 0x80);
  close(null_device);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(dos_.GetDeviceInformation(static_cast<uint16_t>(ends[0])).value, 0x80);
  EXPECT_EQ(dos_.GetDeviceInformation(static_cast<uint16_t>(ends[1])).value, 0x80);
  close(ends[0]);
  close(ends[1]);

  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  const int slave = terminal.OpenSlave();
  ASSERT_GE(slave, 0);
  // 0x83 is the 0x80 of the other devices with the two low bits set in addition, and these tell a
  // terminal from the null device.
  EXPECT_EQ(dos_.GetDeviceInformation(static_cast<uint16_t>(slave)).value, 0x83);
  close(slave);
}

// A list is opened as cat opens it: a FIFO waits for its writer, however late that comes.
TEST_F(PosixDosTest, ReadOpenOfAFifoWaitsForItsWriter) {
  ASSERT_EQ(mkfifo("white.dat", 0644), 0);
  // The pause lets the open below begin first, so that it finds a FIFO with no writer and has to
  // wait.
  std::thread writer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int descriptor = open("white.dat", O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    if (write(descriptor, "1,0\r\n", 5) != 5) ADD_FAILURE() << "write: " << strerror(errno);
    close(descriptor);
  });
  const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\WHITE.DAT", 0);
  // Joined before the first fatal assertion: leaving the scope with a thread still joinable would
  // end the whole process.
  writer.join();
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
  EXPECT_EQ(dos_.GetDeviceInformation(opened.value).value, 0x80);
  // A descriptor left in non-blocking mode would give an error instead of waiting when the writer
  // is slow, and the list would seem to end early.
  EXPECT_EQ(fcntl(opened.value, F_GETFL) & O_NONBLOCK, 0) << "reads must wait for data";
  // The loop ends because the writer closes its side after five bytes, which a reader of a FIFO
  // sees as the end of the file.
  EXPECT_EQ(ReadThroughDos(opened.value), "1,0\r\n");
  EXPECT_EQ(dos_.CloseHandle(opened.value).error, DosError::kNone);
}

// A link that leads nowhere could make the create put a file anywhere; it makes none.
TEST_F(PosixDosTest, CreateThroughADanglingLinkIsAccessDeniedAndMakesNothing) {
  Make("elsewhere/");
  // The link is valid as an entry, but its target does not exist. A plain open with O_CREAT would
  // follow it and make "elsewhere/victim".
  ASSERT_EQ(symlink("elsewhere/victim", "doom.wad"), 0);
  const DosResult<uint16_t> created = dos_.CreateHandle("C:\\DOOM.WAD", 0);
  EXPECT_EQ(created.error, DosError::kAccessDenied);
  EXPECT_EQ(dos_.GetExtendedError(), DosError::kAccessDenied);
  // The link itself is still listed, and "elsewhere/" stays empty.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"doom.wad", "elsewhere/"}));
}

// Between the create and the open again, whoever may write the directory can put another entry in
// place of the new file. The open again takes the file that the create gave a handle for, or none.
TEST_F(PosixDosTest, OpenAfterTheCreateTakesOnlyTheFileTheCreateHad) {
  // before_create stages what the create finds, and after_close acts in the gap between the close
  // and the open again. Where written is null, neither decoy file may change.
  struct SwapCase {
    const char* description;
    std::function<void()> before_create;
    std::function<void()> after_close;
    DosError error;                 // none: the open succeeds
    const char* written = nullptr;  // the file that a write through the open handle changes
  };
  const auto nothing = [] {};
  // The new entry is made under a spare name and renamed over "doom.wad", which replaces it in one
  // step. It also works for links, which cannot be made under a name already in use. rename
  // replaces a link itself and not the file it leads to.
  const auto swap_in = [](const std::function<void()>& make) {
    make();
    ASSERT_EQ(rename("swap", "doom.wad"), 0) << strerror(errno);
  };
  const auto found_link = [] { ASSERT_EQ(symlink("found", "doom.wad"), 0); };
  const auto victim_link = [&] { swap_in([] { ASSERT_EQ(symlink("victim", "swap"), 0); }); };
  // The type of the new entry is not enough to decide by. A hard link or a new file is a regular
  // file like the created one, and only its identity differs. The reverse case is a link that
  // leads to the very file created, and it is refused too, since the create found no link there.
  const SwapCase cases[] = {
      {"nothing in between", nothing, nothing, DosError::kNone, "doom.wad"},
      {"a link to another file", nothing, victim_link, DosError::kAccessDenied},
      {"a hard link to another file", nothing,
       [&] { swap_in([] { ASSERT_EQ(link("victim", "swap"), 0); }); }, DosError::kAccessDenied},
      {"another file", nothing, [&] { swap_in([] { MakeFile("swap", ""); }); },
       DosError::kAccessDenied},
      {"a FIFO", nothing, [&] { swap_in([] { ASSERT_EQ(mkfifo("swap", 0644), 0); }); },
       DosError::kAccessDenied},
      {"a link to the new file itself", nothing,
       [] {
         ASSERT_EQ(rename("doom.wad", "new.wad"), 0);
         ASSERT_EQ(symlink("new.wad", "doom.wad"), 0);
       },
       DosError::kAccessDenied},
      {"the file removed", nothing, [] { ASSERT_EQ(unlink("doom.wad"), 0); },
       DosError::kFileNotFound},
      {"a link the create found, still in place", found_link, nothing, DosError::kNone, "found"},
      {"a link the create found, pointed elsewhere", found_link, victim_link,
       DosError::kAccessDenied},
  };
  for (const SwapCase& test : cases) {
    SCOPED_TRACE(test.description);
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) fs::remove_all(entry);
    // The decoys hold their own names, so a stray write of "F" at offset 0 would show as a changed
    // first letter.
    MakeFile("victim", "victim");
    MakeFile("found", "found");
    test.before_create();

    const DosResult<uint16_t> created = dos_.CreateHandle("C:\\DOOM.WAD", 0);
    ASSERT_FALSE(created.failed()) << CodeOf(created.error);
    EXPECT_EQ(dos_.CloseHandle(created.value).error, DosError::kNone);
    test.after_close();
    const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\DOOM.WAD", 1);
    EXPECT_EQ(opened.error, test.error);
    if (opened.failed()) {
      EXPECT_EQ(dos_.GetExtendedError(), test.error);
    } else {
      EXPECT_EQ(dos_.WriteHandle(opened.value, Bytes("F")).value, 1);
      EXPECT_EQ(dos_.CloseHandle(opened.value).error, DosError::kNone);
    }
    for (const char* name : {"victim", "found"}) {
      const bool written = test.written != nullptr && std::string_view(test.written) == name;
      // The write replaces one byte at the start, so the file expected to change turns from
      // "found" into "Found", and the other keeps its contents.
      EXPECT_EQ(Contents(name), written ? "F" + std::string(name).substr(1) : name) << name;
    }
    if (test.written != nullptr && std::string_view(test.written) == "doom.wad") {
      // Here the create made the file empty, so the single byte written is the whole of it.
      EXPECT_EQ(Contents("doom.wad"), "F");
    }
  }
}

// A directory that may be searched but not read shows the exact spellings only. Where neither is
// there, another spelling may be, so the lookup cannot tell which file a name means: no open or
// create takes it, with an error that is none of file not found, path not found and access
// denied.
TEST_F(PosixDosTest, NameInADirectoryThatCannotBeListedIsFoundInExactSpellingsOnly) {
  Make("white.dat", 0666);
  Make("DOOM.WAD", 0666);
  Make("Other.Dat", 0666);
  Make("games/");
  Make("games/New.Dat", 0666);
  // Mode 0333 gives write and search permission without read permission: an entry can be opened by
  // its exact name, but the directory cannot be listed.
  ASSERT_EQ(chmod(".", 0333), 0);
  ASSERT_EQ(chmod("games", 0333), 0);
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    // The superuser could list the directory in spite of its mode, so the child becomes another
    // user. The group is changed first, because after setuid the process may no longer change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      return std::string(kSkipPrefix) + "cannot become another user: " + strerror(errno);
    }
    std::string report;
    // These two exist in pure lower and pure upper case, the spellings that can be tried without a
    // listing.
    for (const char* found : {"C:\\WHITE.DAT", "C:\\DOOM.WAD"}) {
      const DosResult<uint16_t> opened = dos_.OpenHandle(found, 0);
      if (opened.failed()) report += DescribeFailure(found, opened);
      if (!opened.failed() && dos_.CloseHandle(opened.value).failed()) report += "close failed; ";
    }
    // The directory games is found as spelled; the file in it is not.
    for (const char* unsure : {"C:\\OTHER.DAT", "C:\\MISSING.DAT", "C:\\GAMES\\NEW.DAT"}) {
      const DosResult<uint16_t> opened = dos_.OpenHandle(unsure, 1);
      if (opened.error != DosError::kGeneralFailure) report += DescribeFailure(unsure, opened);
      // Checked before the create, which fails as well and would set the extended error anew.
      if (dos_.GetExtendedError() != DosError::kGeneralFailure) report += "extended error; ";
      const DosResult<uint16_t> created = dos_.CreateHandle(unsure, 0);
      if (created.error != DosError::kGeneralFailure) report += DescribeFailure(unsure, created);
    }
    // The account is that of the last failure, the create of C:\GAMES\NEW.DAT. It names the file
    // by its host path in lower case, and the directory that could not be listed.
    const std::optional<HostFailure> failure = dos_.LastFailure();
    if (!failure || failure->file != "games/new.dat" ||
        failure->reason !=
            "the directory games cannot be listed (Permission denied), so a "
            "differently spelled file may be missed") {
      report += "account: " + (failure ? failure->file + ": " + failure->reason : "none");
    }
    return report;
  }));
  // The read permission is needed again for Entries(), which lists both directories.
  ASSERT_EQ(chmod("games", 0755), 0);
  ASSERT_EQ(chmod(".", 0755), 0);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"DOOM.WAD", "Other.Dat", "games/", "games/New.Dat",
                                                 "white.dat"}));
}

// One file open under two names, once for writing: writing it would change what is read.
TEST_F(PosixDosTest, FileOpenUnderAnotherNameIsRefusedForWriting) {
  MakeFile("white.dat", "1,0\r\n");
  // A hard link gives the same file a second name, so comparing names could not find the clash;
  // the file's identity has to be compared.
  ASSERT_EQ(link("white.dat", "doom.wad"), 0);
  const DosResult<uint16_t> list = dos_.OpenHandle("C:\\WHITE.DAT", 0);
  ASSERT_FALSE(list.failed()) << CodeOf(list.error);
  for (const uint8_t access : {1, 2}) {
    SCOPED_TRACE(access);
    const DosResult<uint16_t> target = dos_.OpenHandle("C:\\DOOM.WAD", access);
    EXPECT_EQ(target.error, DosError::kAccessDenied);
    // The open's own error is the general access denied, and the extended error tells why: the
    // same value as for a lock held by another open.
    EXPECT_EQ(dos_.GetExtendedError(), DosError::kLockViolation);
    const std::optional<HostFailure> failure = dos_.LastFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->file, "doom.wad");
    EXPECT_EQ(failure->reason, "is the same file as white.dat, which is open already");
  }
  // Reading it twice changes nothing; the dry run, which reads what a run would write, is refused.
  const DosResult<uint16_t> reading = dos_.OpenHandle("C:\\DOOM.WAD", 0);
  ASSERT_FALSE(reading.failed()) << CodeOf(reading.error);
  // The handle was opened for reading, which is allowed twice, and is now asked about as if for
  // writing. A refusal also closes the handle, so the caller must not use or close it again.
  EXPECT_EQ(dos_.RefuseWriting(reading.value), DosError::kAccessDenied);
  EXPECT_EQ(dos_.GetExtendedError(), DosError::kLockViolation);
  ASSERT_TRUE(dos_.LastFailure());
  EXPECT_EQ(dos_.LastFailure()->reason, "is the same file as white.dat, which is open already");
  EXPECT_EQ(dos_.CloseHandle(reading.value).error, DosError::kInvalidHandle)
      << "closed by the refusal";
  EXPECT_EQ(dos_.CloseHandle(list.value).error, DosError::kNone);

  // Once the other name is closed, the file is free.
  const DosResult<uint16_t> alone = dos_.OpenHandle("C:\\DOOM.WAD", 0);
  ASSERT_FALSE(alone.failed()) << CodeOf(alone.error);
  // With no clash the handle stays open, and closing it remains the caller's duty, as the next
  // line shows.
  EXPECT_EQ(dos_.RefuseWriting(alone.value), DosError::kNone);
  EXPECT_EQ(dos_.CloseHandle(alone.value).error, DosError::kNone);
  const DosResult<uint16_t> writing = dos_.OpenHandle("C:\\DOOM.WAD", 1);
  ASSERT_FALSE(writing.failed()) << CodeOf(writing.error);
  // The opposite order: the file is open for writing first and then asked for under its other name
  // for reading. It is refused as well.
  const DosResult<uint16_t> read_while_written = dos_.OpenHandle("C:\\WHITE.DAT", 0);
  EXPECT_EQ(read_while_written.error, DosError::kAccessDenied);
  EXPECT_EQ(dos_.GetExtendedError(), DosError::kLockViolation);
  EXPECT_EQ(dos_.CloseHandle(writing.value).error, DosError::kNone);
  EXPECT_EQ(Contents("white.dat"), "1,0\r\n");
}

enum class LockKind { kWholeFile, kOpenFileRecord };

// The lock of another open of the same file; this process holds it, which conflicts all the
// same because both kinds belong to the open, not to the process.
int HoldLock(const char* name, LockKind kind, bool exclusive) {
  // An exclusive record lock needs a descriptor open for writing, so the access follows the kind
  // of lock. The lock lasts until the caller closes the descriptor returned.
  const int descriptor = open(name, (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (descriptor < 0) return -1;
  // Zeroed fields matter here: start 0 with length 0 covers the whole file however long it grows,
  // and the process field must be 0 for a lock that belongs to the open.
  struct flock range = {};
  range.l_type = exclusive ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  // Neither request waits. A conflict comes back at once as a failure, which lets the same
  // function probe whether the host holds a lock.
  const int result = kind == LockKind::kWholeFile
                         ? flock(descriptor, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB)
                         : fcntl(descriptor, F_OFD_SETLK, &range);
  if (result != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

// The two kinds of lock do not see each other on a local Linux file system, so the host has to
// respect both, and both are tested on their own.
TEST_F(PosixDosTest, LockHeldElsewhereIsALockViolationWhileItConflicts) {
  struct LockCase {
    const char* description;
    LockKind kind;
    bool held_exclusive;
    uint8_t access;
    bool conflicts;
  };
  // Shared against reading is the harmless pair. A shared lock stops a writer, and an exclusive
  // lock stops a reader too.
  const LockCase cases[] = {
      {"whole-file lock against a write", LockKind::kWholeFile, false, 1, true},
      {"record lock against a write", LockKind::kOpenFileRecord, false, 1, true},
      {"exclusive whole-file lock against a read", LockKind::kWholeFile, true, 0, true},
      {"exclusive record lock against a read", LockKind::kOpenFileRecord, true, 0, true},
      {"shared whole-file lock against a read", LockKind::kWholeFile, false, 0, false},
      {"shared record lock against a read", LockKind::kOpenFileRecord, false, 0, false},
  };
  MakeFile("doom.wad", "abc");
  for (const LockCase& test : cases) {
    SCOPED_TRACE(test.description);
    const int holder = HoldLock("doom.wad", test.kind, test.held_exclusive);
    ASSERT_GE(holder, 0) << strerror(errno);
    const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\DOOM.WAD", test.access);
    if (test.conflicts) {
      EXPECT_EQ(opened.error, DosError::kAccessDenied);
      EXPECT_EQ(dos_.GetExtendedError(), DosError::kLockViolation);
    } else {
      ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
      EXPECT_EQ(dos_.CloseHandle(opened.value).error, DosError::kNone);
    }
    // Drops the lock, since no other descriptor shares this open; otherwise it would still stand
    // in the next case.
    close(holder);
  }
  // Once the other open has gone, the file is free again, and held by the open that has it.
  const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\DOOM.WAD", 1);
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
  // Even a shared request fails, for both kinds, so an open for writing must hold exclusive locks
  // of both.
  EXPECT_LT(HoldLock("doom.wad", LockKind::kWholeFile, false), 0);
  EXPECT_LT(HoldLock("doom.wad", LockKind::kOpenFileRecord, false), 0);
  EXPECT_EQ(dos_.CloseHandle(opened.value).error, DosError::kNone);
}

// Runs in a child, because the limit would starve the rest of the test process of descriptors.
TEST_F(PosixDosTest, NoDescriptorLeftIsTooManyOpenFiles) {
  MakeFile("white.dat", "");
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    const int lowest_free = open("white.dat", O_RDONLY);
    if (lowest_free < 0) return "open failed";
    close(lowest_free);
    // Descriptors must lie below the limit, and the lowest free number is the first one refused.
    // If that is 5, the numbers 0 to 4 are in use and a limit of 5 leaves none for the host.
    const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "setrlimit failed";
    const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\WHITE.DAT", 0);
    if (opened.error != DosError::kTooManyOpenFiles) return DescribeFailure("open", opened);
    if (dos_.GetExtendedError() != DosError::kTooManyOpenFiles) return "extended error";
    return "";
  }));
}

// What the handler saw. The code and the device start with values that the tests do not expect, so
// a handler that never ran cannot look like a correct call. dos must be set before the handler is
// installed, because the handler calls through it.
struct CriticalCall {
  int calls = 0;
  uint8_t code = 0xFF;
  CriticalDevice device = CriticalDevice::kCharacter;
  DosError extended_seen = DosError::kNone;
  DosServices* dos = nullptr;
};

// Answers "ignore" by returning, after noting what it was handed.
void NoteCriticalError(void* context, uint8_t code, CriticalDevice device) {
  CriticalCall& call = *static_cast<CriticalCall*>(context);
  ++call.calls;
  call.code = code;
  call.device = device;
  // Asked for while the handler runs: a look after the open has returned could not tell whether
  // the value was there in time.
  call.extended_seen = call.dos->GetExtendedError();
}

// Opening a FIFO for writing while nobody reads it is a device that is not ready.
TEST_F(PosixDosTest, UnreadyDeviceIsHandedToTheCriticalErrorHandler) {
  ASSERT_EQ(mkfifo("doom.wad", 0644), 0);
  // With no handler set by the test, the open must come back by itself with an error. It must not
  // wait for a reader either, as a plain open for writing would.
  const DosResult<uint16_t> without_handler = dos_.OpenHandle("C:\\DOOM.WAD", 1);
  EXPECT_EQ(without_handler.error, DosError::kAccessDenied);
  EXPECT_EQ(CodeOf(dos_.GetExtendedError()), kCriticalNotReady + 0x13);

  CriticalCall call;
  call.dos = &dos_;
  // The host keeps a pointer to a local variable, so no critical error may arise once this test
  // body has ended.
  dos_.SetCriticalErrorVector({&NoteCriticalError, &call});
  EXPECT_EQ(dos_.GetCriticalErrorVector().context, &call);
  const DosResult<uint16_t> with_handler = dos_.OpenHandle("C:\\DOOM.WAD", 1);
  EXPECT_EQ(call.calls, 1);
  EXPECT_EQ(call.code, kCriticalNotReady);
  EXPECT_EQ(call.device, CriticalDevice::kDisk);
  EXPECT_EQ(CodeOf(call.extended_seen), kCriticalNotReady + 0x13) << "set before the handler runs";
  EXPECT_EQ(with_handler.error, DosError::kAccessDenied) << "an ignored open still has no handle";
}

// A socket file cannot be opened; it is refused as a directory is, not as an unready device.
TEST_F(PosixDosTest, SocketIsAccessDeniedWithoutACriticalError) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "doom.wad");
  const int bound = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(bound, 0);
  // bind makes the entry "doom.wad" in the working directory, as a relative socket path.
  ASSERT_EQ(bind(bound, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  CriticalCall call;
  call.dos = &dos_;
  dos_.SetCriticalErrorVector({&NoteCriticalError, &call});
  // Linux answers an open of a socket file with ENXIO, as it does for a FIFO without a reader.
  // ClassifyErrno makes a critical error of that, so the host has to tell the socket from the
  // unready device by the type of the entry.
  for (const uint8_t access : {0, 1}) {
    SCOPED_TRACE(access);
    EXPECT_EQ(dos_.OpenHandle("C:\\DOOM.WAD", access).error, DosError::kAccessDenied);
    EXPECT_EQ(dos_.GetExtendedError(), DosError::kAccessDenied);
    ASSERT_TRUE(dos_.LastFailure());
    EXPECT_EQ(dos_.LastFailure()->reason, "is a socket");
  }
  EXPECT_EQ(dos_.CreateHandle("C:\\DOOM.WAD", 0).error, DosError::kAccessDenied);
  EXPECT_EQ(call.calls, 0);
  close(bound);
}

// A read-only file system is staged in a mount namespace of a child process, where allowed.
TEST_F(PosixDosTest, WriteProtectedDiskIsHandedToTheCriticalErrorHandler) {
  Make("protected/");
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    const std::string mounted = testing::MountPrivately("tmpfs", "protected", MS_RDONLY, nullptr);
    // A text from the helper means that the mount is not there, and it is passed on as the child's
    // report.
    if (!mounted.empty()) return mounted;
    // Drive C: follows the working directory, so this makes the read-only mount its root.
    if (chdir("protected") != 0) return "chdir failed";
    std::string report;
    CriticalCall call;
    call.dos = &dos_;
    dos_.SetCriticalErrorVector({&NoteCriticalError, &call});
    const DosResult<uint16_t> created = dos_.CreateHandle("C:\\DOOM.WAD", 0);
    if (call.calls != 1 || call.code != kCriticalWriteProtected ||
        call.device != CriticalDevice::kDisk) {
      report += "handler calls " + std::to_string(call.calls) + " with code " +
                std::to_string(call.code) + "; ";
    }
    // Write protection is critical code 0, and the extended error is the code plus 0x13.
    if (CodeOf(call.extended_seen) != 0x13) {
      report += "extended " + std::to_string(CodeOf(call.extended_seen));
    }
    if (created.error != DosError::kAccessDenied) report += DescribeFailure("create", created);
    return report;
  }));
}

TEST_F(PosixDosTest, LeaseHeldElsewhereIsALockViolation) {
  MakeFile("doom.wad", "leased");
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    // Breaking the lease signals its holder, which is this child.
    signal(SIGIO, SIG_IGN);
    const int holder = open("doom.wad", O_RDONLY | O_CLOEXEC);
    // A read lease is granted on a descriptor open for reading only, and an open for writing
    // conflicts with it. Where the file system or the user may take no leases, the test is
    // skipped.
    if (holder < 0 || fcntl(holder, F_SETLEASE, F_RDLCK) != 0) {
      return std::string(kSkipPrefix) + "no file leases here: " + strerror(errno);
    }
    // A plain open would wait until the holder gives up the lease or the system's time limit runs
    // out. One that does not wait gets EAGAIN, which the table in ClassifyErrnoTest maps to error
    // 5 with extended error 0x21.
    const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\DOOM.WAD", 1);
    if (opened.error != DosError::kAccessDenied) return DescribeFailure("open", opened);
    if (dos_.GetExtendedError() != DosError::kLockViolation) {
      return "extended error " + std::to_string(CodeOf(dos_.GetExtendedError()));
    }
    return "";
  }));
}

// The superuser passes every permission check, so the refusal is staged as another user.
TEST_F(PosixDosTest, PermissionRefusedByTheHostIsAccessDenied) {
  MakeFile("secret.dat", "secret", 0);
  // The other user must be able to get through the directory, or the open would fail at the lookup
  // and not at the file's mode 0.
  ASSERT_EQ(chmod(".", 0755), 0);
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    // The group goes first, since setuid gives up the right to change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      return std::string(kSkipPrefix) + "cannot become another user: " + strerror(errno);
    }
    const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\SECRET.DAT", 0);
    if (opened.error != DosError::kAccessDenied) return DescribeFailure("open", opened);
    if (dos_.GetExtendedError() != DosError::kAccessDenied) {
      return "extended error " + std::to_string(CodeOf(dos_.GetExtendedError()));
    }
    return "";
  }));
}

// A terminal whose other side has gone is the device's failure, not a disk's critical error.
TEST_F(PosixDosTest, ReadFailureOfADeviceIsAnOrdinaryFailure) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  // The slave has to be opened once and closed again. After that a read of the master fails with
  // EIO, whereas with a slave that was never opened it would wait for input.
  close(terminal.OpenSlave());
  CriticalCall call;
  call.dos = &dos_;
  dos_.SetCriticalErrorVector({&NoteCriticalError, &call});
  uint8_t buffer[16];
  const DosResult<uint16_t> result =
      dos_.ReadHandle(static_cast<uint16_t>(terminal.master()), buffer);
  // The same EIO from a disk read would be a critical error; the kind of the descriptor makes the
  // difference.
  EXPECT_EQ(result.error, DosError::kAccessDenied);
  EXPECT_EQ(dos_.GetExtendedError(), DosError::kAccessDenied);
  EXPECT_EQ(call.calls, 0);
}

// The same errno may stand in several cases, because the operation and the device decide together
// with it.
struct ErrnoCase {
  int error_number;
  HostOperation operation;
  CriticalDevice device;
  DosOutcome expected;
};

// Tests the mapping alone, with no files involved, so it also covers errors that are hard to
// stage, such as a missing medium or a full quota.
TEST(ClassifyErrnoTest, MapsEachErrnoToItsDosOutcome) {
  using enum HostOperation;
  constexpr CriticalDevice kDisk = CriticalDevice::kDisk;
  constexpr CriticalDevice kDevice = CriticalDevice::kCharacter;
  // DOS errors as DOS numbers them.
  const auto failure = [](uint16_t error, uint16_t extended) {
    return DosOutcome{DosOutcome::Kind::kFailure, static_cast<DosError>(error),
                      static_cast<DosError>(extended), 0};
  };
  // A critical error carries DOS error 5 for the caller, while the extended error is derived from
  // the code: 0x0C gives 0x1F, and 0x02 gives 0x15.
  const auto critical = [](uint8_t code) {
    return DosOutcome{DosOutcome::Kind::kCriticalError, static_cast<DosError>(5),
                      static_cast<DosError>(code + 0x13), code};
  };
  const DosOutcome nothing_written{DosOutcome::Kind::kNothingWritten};
  // Groups worth comparing: ENOSPC is a write of nothing on kWrite, extended 0x52 on kCreate and
  // plain access denied on kClose. EMFILE is error 4 on an open but 5 on a write. EIO is critical
  // on a disk and ordinary on a device.
  const ErrnoCase cases[] = {
      {ENOENT, kOpen, kDisk, failure(2, 2)},
      {ENOENT, kCreate, kDisk, failure(2, 2)},
      {ENOTDIR, kOpen, kDisk, failure(3, 3)},
      {EACCES, kOpen, kDisk, failure(5, 5)},
      {EPERM, kWrite, kDisk, failure(5, 5)},
      {EISDIR, kOpen, kDisk, failure(5, 5)},
      {ETXTBSY, kOpen, kDisk, failure(5, 0x20)},
      {EAGAIN, kOpen, kDisk, failure(5, 0x21)},
      {EAGAIN, kWrite, kDisk, failure(5, 0x21)},
      {EAGAIN, kRead, kDevice, failure(5, 5)},
      {EBADF, kClose, kDisk, failure(6, 6)},
      {EROFS, kCreate, kDisk, critical(0x00)},
      {EROFS, kWrite, kDisk, critical(0x00)},
      {EIO, kRead, kDisk, critical(0x0C)},
      {EIO, kClose, kDisk, critical(0x0C)},
      {EIO, kRead, kDevice, failure(5, 5)},
      {ENOMEDIUM, kOpen, kDisk, critical(0x02)},
      {ENXIO, kOpen, kDisk, critical(0x02)},
      {ENODEV, kRead, kDevice, critical(0x02)},
      {EMEDIUMTYPE, kOpen, kDisk, critical(0x07)},
      {ENOSPC, kWrite, kDisk, nothing_written},
      {EFBIG, kWrite, kDisk, nothing_written},
      {EDQUOT, kWrite, kDisk, nothing_written},
      {ENOSPC, kWrite, kDevice, nothing_written},
      {ENOSPC, kCreate, kDisk, failure(5, 0x52)},
      {EDQUOT, kCreate, kDisk, failure(5, 0x52)},
      {ENOSPC, kClose, kDisk, failure(5, 5)},
      {EFBIG, kCreate, kDisk, failure(5, 5)},
      {EMFILE, kOpen, kDisk, failure(4, 4)},
      {ENFILE, kCreate, kDisk, failure(4, 4)},
      {EMFILE, kWrite, kDisk, failure(5, 5)},
      {EINVAL, kOpen, kDisk, failure(5, 5)},
      {EPIPE, kWrite, kDevice, failure(5, 5)},
      {ESPIPE, kMoveFilePointer, kDevice, failure(5, 5)},
      {EOVERFLOW, kDeviceInformation, kDisk, failure(5, 5)},
  };
  for (const ErrnoCase& test : cases) {
    SCOPED_TRACE(std::string(strerror(test.error_number)) + " in operation " +
                 std::to_string(static_cast<int>(test.operation)));
    const DosOutcome outcome = ClassifyErrno(test.error_number, test.operation, test.device);
    // The four fields are compared one by one, so a failure shows which part of the outcome is
    // wrong.
    EXPECT_EQ(static_cast<int>(outcome.kind), static_cast<int>(test.expected.kind));
    EXPECT_EQ(outcome.error, test.expected.error);
    EXPECT_EQ(outcome.extended, test.expected.extended);
    EXPECT_EQ(outcome.critical_code, test.expected.critical_code);
  }
}

TEST_F(PosixDosTest, CurrentDirectoryIsTheRootWhileTheWorkingDirectoryExists) {
  DirectoryName name;
  // Filled with "x" first, so that the empty string below can only come from a terminator that the
  // host wrote.
  std::fill(std::begin(name), std::end(name), 'x');
  // This call counts drives from 1, so 3 is C:, with 0 for the current one. CurrentDrive() counts
  // from 0 and gives 2 for the same drive.
  EXPECT_EQ(dos_.CurrentDirectory(3, name).error, DosError::kNone);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(dos_.CurrentDirectory(0, name).error, DosError::kNone) << "0 is the current drive";
  EXPECT_NE(dos_.CurrentDirectory(4, name).error, DosError::kNone) << "drive D: does not exist";

  Make("gone/");
  ASSERT_EQ(chdir("gone"), 0);
  // The path is absolute because the test stands inside the directory it removes. Linux allows
  // that, and the process is left in a directory without a name.
  ASSERT_EQ(rmdir((working_.path() + "/gone").c_str()), 0);
  EXPECT_EQ(dos_.CurrentDirectory(3, name).error, DosError::kInvalidDrive);
  EXPECT_EQ(dos_.GetExtendedError(), DosError::kInvalidDrive);
  // Goes back to an existing directory, since the working directory belongs to the process and not
  // to the test.
  ASSERT_EQ(chdir(working_.path().c_str()), 0);
}

TEST_F(PosixDosTest, StartUpQueriesDescribeAPresentCorrectDos5) {
  EXPECT_EQ(dos_.GetVersion().major, 5);
  EXPECT_EQ(dos_.GetVersion().minor, 0);
  EXPECT_EQ(dos_.CurrentDrive(), 2);
  EXPECT_TRUE(dos_.CoprocessorPresent());
  EXPECT_TRUE(dos_.CoprocessorPassesTest());
}

// The three directed rounding modes each have to make the check fail, which shows that it computes
// anew on each call and does not answer from a stored result.
TEST_F(PosixDosTest, CoprocessorTestFailsWhenArithmeticDoesNotRoundToNearest) {
  for (const int rounding : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(fesetround(rounding), 0);
    const bool passes = dos_.CoprocessorPassesTest();
    // Restored before the expectation, so that the comparison, the message and the tests that
    // follow run with ordinary rounding.
    fesetround(FE_TONEAREST);
    EXPECT_FALSE(passes) << rounding;
  }
}

TEST_F(PosixDosTest, EnvironmentVariableIsLookedUpByTheWholeNameOnly) {
  ASSERT_EQ(setenv("VELDRIM_TEST_VARIABLE", "  value", 1), 0);
  // The shorter name must be free, or a variable from the surrounding environment would be found
  // for a good reason.
  unsetenv("VELDRIM_TEST");
  const std::string_view names = "VELDRIM_TEST_VARIABLE";
  EXPECT_EQ(dos_.EnvironmentValue(names), std::optional<std::string_view>("  value"));
  // The first 12 characters are "VELDRIM_TEST", but the view is not ended by a zero byte:
  // "_VARIABLE" follows in memory. A lookup that ignored the length would find the longer
  // variable, and so would one that compared prefixes.
  EXPECT_EQ(dos_.EnvironmentValue(names.substr(0, 12)), std::nullopt);
  unsetenv("VELDRIM_TEST_VARIABLE");
  EXPECT_EQ(dos_.EnvironmentValue(names), std::nullopt);
}

TEST_F(PosixDosTest, TerminateEndsTheProcessWithTheExitCode) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // Terminate must not return: a child that went on would run the parent's part of the test.
  if (child == 0) dos_.Terminate(53);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 53);
}

// Runs in a child, because standard output is replaced by a pipe and stays so.
TEST_F(PosixDosTest, ConsoleOutputWritesEachByteAndIgnoresABrokenPipe) {
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    signal(SIGPIPE, SIG_IGN);  // as the program's main does
    int ends[2];
    if (pipe(ends) != 0) return "pipe failed";
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    // The length is given because the text contains a zero byte. That byte and 0xFF must pass
    // through unchanged, with no translation of the line end.
    for (const uint8_t character : std::string_view("\r\nA\0\xFF", 5)) {
      dos_.DirectConsoleOutput(character);
    }
    char buffer[8];
    // The five bytes are already in the pipe, so one read gets them together. If the host held
    // them back in a buffer, this read would wait.
    const ssize_t got = read(ends[0], buffer, sizeof buffer);
    if (std::string(buffer, std::max<ssize_t>(got, 0)) != std::string("\r\nA\0\xFF", 5)) {
      return "the bytes did not arrive";
    }
    close(ends[0]);
    // The write now fails with EPIPE. Nothing is checked but that the call returns and the child
    // lives to send its report.
    dos_.DirectConsoleOutput('x');  // nobody reads any longer
    return "";
  }));
}

TEST_F(PosixDosTest, KeyFromInputThatIsNoTerminalIsOneByte) {
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    int ends[2];
    if (pipe(ends) != 0) return "pipe failed";
    if (write(ends[1], "ky", 2) != 2) return "write failed";
    // With the writing side closed, the input ends after the two bytes, so the second key wait
    // below meets the end of the input and does not hang.
    close(ends[1]);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    dos_.FlushAndReadKey();
    char rest[4];
    // Exactly "y" must be left. No byte would mean that the host discarded or buffered input that
    // is no terminal's; two would mean that it read nothing.
    if (read(STDIN_FILENO, rest, sizeof rest) != 1 || rest[0] != 'y') return "not one byte read";
    dos_.FlushAndReadKey();  // at the end of the input: returns
    return "";
  }));
}

// Input inherited in non-blocking mode must still wait for the key.
TEST_F(PosixDosTest, KeyFromNonBlockingInputIsAwaited) {
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    int ends[2];
    // In this mode a read of the empty pipe fails at once with EAGAIN. The host must not take that
    // for a key or for the end of the input.
    if (pipe2(ends, O_NONBLOCK) != 0) return "pipe failed";
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    std::thread typist([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (write(ends[1], "k", 1) != 1) return;
      close(ends[1]);
    });
    dos_.FlushAndReadKey();
    // After the join the writing side is closed, so the read below gets 0 for the end of the input
    // if the key was taken, and 1 if it is still there.
    typist.join();
    char rest[4];
    if (read(STDIN_FILENO, rest, sizeof rest) != 0) return "the key was not read";
    return "";
  }));
}

// Compares the fields one by one and not the bytes of the structure, since padding may differ
// between two equal settings. The speeds are read through their functions because their place in
// the structure depends on the platform.
bool SameSettings(const termios& left, const termios& right) {
  return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
         left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
         std::equal(std::begin(left.c_cc), std::end(left.c_cc), std::begin(right.c_cc)) &&
         cfgetispeed(&left) == cfgetispeed(&right) && cfgetospeed(&left) == cfgetospeed(&right);
}

// The child waits for a key on a pseudo-terminal; this process plays the keyboard.
TEST_F(PosixDosTest, KeyFromTerminalDiscardsEarlierInputAndRestoresTheSettings) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  termios before;
  // On Linux the master side reports the settings of the slave, so the parent can watch what the
  // child does to its terminal.
  ASSERT_EQ(tcgetattr(terminal.master(), &before), 0);
  // A whole line typed before the wait, readable at once unless it is discarded.
  ASSERT_EQ(write(terminal.master(), "abc\n", 4), 4);

  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    // A new session has no controlling terminal, and the slave opened next without O_NOCTTY
    // becomes it. The child is then in the foreground and may change the settings without being
    // stopped.
    setsid();
    const int slave = terminal.OpenSlave(0);
    dup2(slave, STDIN_FILENO);
    // Taken by the child itself, after it opened the slave, as the state that the key wait must
    // put back.
    termios own_before;
    tcgetattr(STDIN_FILENO, &own_before);
    dos_.FlushAndReadKey();
    std::string report;
    termios after;
    tcgetattr(STDIN_FILENO, &after);
    if (!SameSettings(own_before, after)) report += "settings changed; ";
    // The one key of the wait was read; the line typed before it must be gone.
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    // A time limit of 0 only asks. The settings are line-wise again by now, so a surviving "abc"
    // with its line end would be readable at once.
    if (poll(&waiting, 1, 0) != 0) report += "earlier input was not discarded; ";
    if (write(channel[1], report.data(), report.size()) < 0) _exit(1);
    // _exit skips the exit handlers and the buffered output that the child copied from the test
    // process.
    _exit(0);
  }
  // The parent's copy of the writing side must go, or the read of the report would never see its
  // end.
  close(channel[1]);

  // The terminal turns quiet only after the flush, so one key pressed then is the awaited one.
  bool quiet_mode_correct = false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool pressed = false;
  // Returns 0 while the child runs and reaps it when it has ended, with its status kept for the
  // check below.
  while (waitpid(child, &status, WNOHANG) == 0) {
    // A key wait that never returns would hang the whole run; after 20 seconds the child is
    // killed, reaped and reported.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      close(channel[0]);
      FAIL() << "the child never returned from the key wait";
    }
    termios current;
    // Line-wise input switched off is the sign that the wait has begun. A key sent earlier could
    // be thrown away by the flush, and the child would then wait for another that never comes.
    if (!pressed && tcgetattr(terminal.master(), &current) == 0 &&
        (current.c_lflag & ICANON) == 0) {
      // Noted before the key is sent, because the child restores the settings as soon as it has
      // read it.
      quiet_mode_correct = (current.c_lflag & (ECHO | ISIG)) == 0;
      // If the write fails, pressed stays false and the next round tries again.
      pressed = write(terminal.master(), "k", 1) == 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string report = testing::ReadToEnd(channel[0]);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(report, "");
  EXPECT_TRUE(pressed) << "the child returned before the key";
  EXPECT_TRUE(quiet_mode_correct) << "echo and signal keys must be off during the wait";
  termios after;
  // Looks once more from the parent's side, after the child has gone: the terminal must be as it
  // was before the fork.
  ASSERT_EQ(tcgetattr(terminal.master(), &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
}

// The descriptors this process has open.
size_t OpenDescriptorCount() {
  // The listing needs a descriptor of its own, which is counted too. The surplus is the same in
  // each call, so the tests compare counts with each other and never with a fixed number.
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Turns the answer into text, so that one comparison covers both the kind and the byte and a
// failure prints readably. The byte is shown as a number: "A" gives "byte 65".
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

// What a mark would find, read by the host through a descriptor of its own, where the run's
// handle is open for writing only; the same descriptor for every ask, closed with the handle.
TEST_F(PosixDosTest, ByteAtReadsAWriteOnlyTargetThroughOneDescriptorOfItsOwn) {
  MakeFile("doom.wad", "ABC");
  const size_t before = OpenDescriptorCount();
  const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\DOOM.WAD", kAccessCodeWrite);
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
  // Counted again after the open, so that the figures below measure what ByteAt adds and not what
  // the open itself took.
  const size_t opened_count = OpenDescriptorCount();
  EXPECT_EQ(Describe(dos_.ByteAt(opened.value, 0)), "byte 65");
  EXPECT_EQ(OpenDescriptorCount(), opened_count + 1);
  EXPECT_EQ(Describe(dos_.ByteAt(opened.value, 2)), "byte 67");
  // The file has 3 bytes, so offset 2 is the last one and offset 3 the first past the end.
  EXPECT_EQ(Describe(dos_.ByteAt(opened.value, 3)), "past the end");
  // This offset is one more than a signed 32-bit number holds; it must be taken as a far position
  // and not as a negative one.
  EXPECT_EQ(Describe(dos_.ByteAt(opened.value, 1u << 31)), "past the end");
  // A write of the run's own, through the mapping where there is one, is found at once.
  ASSERT_FALSE(dos_.MoveFilePointer(opened.value, 1).failed());
  ASSERT_EQ(dos_.WriteHandle(opened.value, Bytes("\x04")).value, 1);
  EXPECT_EQ(Describe(dos_.ByteAt(opened.value, 1)), "byte 4");
  EXPECT_EQ(OpenDescriptorCount(), opened_count + 1);
  ASSERT_FALSE(dos_.CloseHandle(opened.value).failed());
  // Back to the count from before the open: closing the handle also closed the descriptor used for
  // reading.
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(Describe(dos_.ByteAt(opened.value, 0)), "unread") << "a closed handle";
}

// No read bit for the owner: the byte is not read, by the superuser either. A device holds no
// disk file's bytes.
TEST_F(PosixDosTest, ByteAtLeavesUnreadWhatTheOwnerMayNotReadAndWhatIsNoDiskFile) {
  MakeFile("doom.wad", "ABC", 0200);
  const DosResult<uint16_t> target = dos_.OpenHandle("C:\\DOOM.WAD", kAccessCodeWrite);
  ASSERT_FALSE(target.failed()) << CodeOf(target.error);
  EXPECT_EQ(Describe(dos_.ByteAt(target.value, 0)), "unread");
  // The size of the file can be learnt without reading it, so an offset past the end is still told
  // apart from a byte that may not be read.
  EXPECT_EQ(Describe(dos_.ByteAt(target.value, 3)), "past the end");
  ASSERT_FALSE(dos_.CloseHandle(target.value).failed());

  const int device = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(device, 0) << strerror(errno);
  // A read of this device would succeed and deliver a zero byte, so the answer has to come from
  // the type of the file.
  EXPECT_EQ(Describe(dos_.ByteAt(static_cast<uint16_t>(device), 0)), "unread");
  close(device);
  ASSERT_EQ(mkfifo("white.dat", 0644), 0);
  // On Linux an open for both directions returns at once without another side. A read would then
  // wait for ever, as the FIFO is empty and has a writer, so ByteAt must not try one.
  const int fifo = open("white.dat", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fifo, 0) << strerror(errno);
  EXPECT_EQ(Describe(dos_.ByteAt(static_cast<uint16_t>(fifo), 0)), "unread");
  close(fifo);
}

// Without /proc the file is opened again by its name, which must still lead to the same file.
TEST_F(PosixDosTest, ByteAtWithoutProcReadsByTheNameOnlyTheSameFile) {
  MakeFile("doom.wad", "ABC");
  MakeFile("wad.two", "XYZ");
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([this]() -> std::string {
    // An empty file system over /proc hides the descriptor links there. The mount is made in the
    // child, so the test process keeps its own /proc.
    if (std::string skip = testing::MountPrivately("tmpfs", "/proc", 0, nullptr); !skip.empty()) {
      return skip;
    }
    const DosResult<uint16_t> first = dos_.OpenHandle("C:\\DOOM.WAD", kAccessCodeWrite);
    if (first.failed()) return DescribeFailure("open", first);
    std::string report;
    if (Describe(dos_.ByteAt(first.value, 1)) != "byte 66") report += "by the name; ";
    static_cast<void>(dos_.CloseHandle(first.value));
    // A fresh handle that has not been asked for a byte yet, so the reading descriptor still has
    // to be opened after the rename below.
    const DosResult<uint16_t> second = dos_.OpenHandle("C:\\DOOM.WAD", kAccessCodeWrite);
    if (second.failed()) return DescribeFailure("open again", second);
    if (rename("wad.two", "doom.wad") != 0) return std::string("rename: ") + strerror(errno);
    // The name now leads to the file with "XYZ", whose byte at offset 1 is 89. The handle still
    // belongs to the old file, so no byte is given rather than a wrong one.
    if (Describe(dos_.ByteAt(second.value, 1)) != "unread") report += "another file's byte; ";
    static_cast<void>(dos_.CloseHandle(second.value));
    return report;
  }));
}

}  // namespace
}  // namespace veldrim
