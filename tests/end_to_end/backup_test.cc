// --backup: the target is copied to a new file beside it before the run writes anything; a copy
// that is there already, or one that cannot be made, stops the run with nothing changed.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "end_to_end/private_mount.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

RunOptions WithArguments(std::vector<std::string> arguments) {
  RunOptions options;
  options.arguments = std::move(arguments);
  return options;
}

mode_t PermissionsOf(const std::string& path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

const std::string kExistsLine =
    "veldrim: doom.wad.orig exists already, and a backup never replaces it: move it away, or run "
    "without --backup\n";

// The copy holds the bytes the run started from, with the target's permissions (group write, which
// the umask would take from a new file, included); the run then marks the target as always.
TEST(BackupTest, CopyHoldsTheTargetAsTheRunFoundIt) {
  for (const char* option : {"-b", "--backup"}) {
    SCOPED_TRACE(option);
    ScratchDirectory directory;
    directory.Write("white.dat", "2,0\r\n9,0\r\n");
    directory.Write("doom.wad", "abcdef", 0664);

    const RunResult result = RunVeldrim(directory.path(), WithArguments({option}));

    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "veldrim: doom.wad grew from 6 to 9 bytes\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(directory.Read("doom.wad.orig"), "abcdef");
    EXPECT_EQ(PermissionsOf(directory.PathOf("doom.wad.orig")), 0664u);
    EXPECT_EQ(directory.Read("doom.wad"), std::string("a\x04"
                                                      "cdef\0\0\x04",
                                                      9));
    EXPECT_EQ(directory.Names(),
              (std::vector<std::string>{"doom.wad", "doom.wad.orig", "white.dat"}));
  }
}

// The copy is named after the file the run found.
TEST(BackupTest, CopyIsNamedAfterTheTargetFound) {
  ScratchDirectory directory;
  directory.Write("WHITE.DAT", "1,0\r\n");
  directory.Write("DOOM.WAD", "xyz");

  const RunResult result = RunVeldrim(directory.path(), WithArguments({"--backup"}));

  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(directory.Read("DOOM.WAD.orig"), "xyz");
  EXPECT_EQ(directory.Read("DOOM.WAD"),
            "\x04"
            "yz");
}

struct ExistingCase {
  const char* name;
  std::vector<std::string> arguments;
  bool link;  // doom.wad.orig is a symbolic link that leads nowhere, else a file
};

void PrintTo(const ExistingCase& test_case, std::ostream* out) { *out << test_case.name; }

class ExistingBackupTest : public ::testing::TestWithParam<ExistingCase> {};

// An entry of the copy's name is never replaced, nor followed: the run is refused before it opens
// anything, the dry run as well, and everything stays as it was.
TEST_P(ExistingBackupTest, RefusesTheRunWithNothingChanged) {
  const ExistingCase& test_case = GetParam();
  ScratchDirectory directory;
  directory.Write("white.dat", "2,0\r\n");
  directory.Write("doom.wad", "abcdef");
  if (test_case.link) {
    ASSERT_EQ(symlink("nowhere", directory.PathOf("doom.wad.orig").c_str()), 0);
  } else {
    directory.Write("doom.wad.orig", "an older copy");
  }
  const FileStamp target = StampOf(directory.PathOf("doom.wad"));
  const FileStamp copy = StampOf(directory.PathOf("doom.wad.orig"));

  const RunResult result = RunVeldrim(directory.path(), WithArguments(test_case.arguments));

  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, kExistsLine);
  EXPECT_EQ(result.exit_code, 80);
  ExpectUnchanged(target, directory.PathOf("doom.wad"));
  ExpectUnchanged(copy, directory.PathOf("doom.wad.orig"));
  EXPECT_EQ(directory.Names(),
            (std::vector<std::string>{"doom.wad", "doom.wad.orig", "white.dat"}));
}

INSTANTIATE_TEST_SUITE_P(Entries, ExistingBackupTest,
                         ::testing::Values(ExistingCase{"File", {"--backup"}, false},
                                           ExistingCase{"DanglingLink", {"-b"}, true},
                                           ExistingCase{"FileInADryRun", {"-n", "-b"}, false}),
                         [](const ::testing::TestParamInfo<ExistingCase>& info) {
                           return std::string(info.param.name);
                         });

// No room for the copy: the run stops before its first write, and nothing of the copy is left.
TEST(BackupTest, FullDiskStopsTheRunWithNothingChanged) {
  ScratchDirectory scratch;
  const std::string directory = scratch.PathOf("mounted");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  PrivateMount mount(directory, "tmpfs", "size=64k");
  if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();
  WriteFile(mount.PathOf("white.dat"), "1,0\r\n2,0\r\n");
  WriteFile(mount.PathOf("doom.wad"), std::string(40'000, 'a'));
  const FileStamp target = StampOf(mount.PathOf("doom.wad"));

  RunOptions options = WithArguments({"--backup"});
  options.mount_namespace_of = mount.holder();
  const RunResult result = RunVeldrim(directory, options);

  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "veldrim: cannot back up doom.wad to doom.wad.orig: No space left on device; doom.wad "
            "is unchanged\n");
  EXPECT_EQ(result.exit_code, 81);
  ExpectUnchanged(target, mount.PathOf("doom.wad"));
  struct stat status;
  EXPECT_NE(lstat(mount.PathOf("doom.wad.orig").c_str(), &status), 0) << "the copy stayed";
}

// A missing target has nothing to keep: a notice says so, and the run creates it as always; -q
// leaves out that notice as it leaves out the one of the creation.
TEST(BackupTest, MissingTargetIsCreatedWithoutACopy) {
  struct QuietCase {
    std::vector<std::string> arguments;
    std::string standard_error;
  };
  for (const QuietCase& test_case :
       {QuietCase{{"--backup"},
                  "veldrim: doom.wad was missing, so there is nothing to back up\n"
                  "veldrim: doom.wad was created, 3 bytes long\n"},
        QuietCase{{"--backup", "-q"}, ""}}) {
    SCOPED_TRACE(test_case.arguments.size());
    ScratchDirectory directory;
    directory.Write("white.dat", "3,0\r\n");

    const RunResult result = RunVeldrim(directory.path(), WithArguments(test_case.arguments));

    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, test_case.standard_error);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(directory.Read("doom.wad"), std::string("\0\0\x04", 3));
    EXPECT_EQ(directory.Names(), (std::vector<std::string>{"doom.wad", "white.dat"}));
  }
}

// The copy is made under the run's lock, so a target that another program holds is neither
// copied nor written.
TEST(BackupTest, TargetLockedByAnotherProgramIsNotCopied) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\r\n");
  directory.Write("doom.wad", "abc");
  const int holder = open(directory.PathOf("doom.wad").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  const RunResult result = RunVeldrim(directory.path(), WithArguments({"--backup"}));
  close(holder);

  EXPECT_TRUE(IsErrorReport(result.standard_output, "Permission denied"));
  EXPECT_EQ(result.standard_error, "veldrim: doom.wad: locked by another program\n");
  EXPECT_EQ(result.exit_code, 70);
  EXPECT_EQ(directory.Read("doom.wad"), "abc");
  EXPECT_EQ(directory.Names(), (std::vector<std::string>{"doom.wad", "white.dat"}));
}

// A list that fails before the first mark still leaves the copy, which is of the bytes that the
// target keeps.
TEST(BackupTest, CopyStaysWhenTheListFails) {
  ScratchDirectory directory;
  directory.Write("white.dat", "0,0\r\n");
  directory.Write("doom.wad", "abc");

  const RunResult result = RunVeldrim(directory.path(), WithArguments({"--backup"}));

  EXPECT_TRUE(IsErrorReport(result.standard_output, "Bad record number"));
  EXPECT_EQ(result.exit_code, 63);
  EXPECT_EQ(directory.Read("doom.wad.orig"), "abc");
  EXPECT_EQ(directory.Read("doom.wad"), "abc");
}

// A device has no bytes to keep a copy of: asked for one, the run writes nothing.
TEST(BackupTest, TargetThatIsNoFileIsRefused) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\r\n");

  const RunResult result =
      RunVeldrim(directory.path(), WithArguments({"--backup", "--target", "/dev/null"}));

  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "veldrim: cannot back up /dev/null to /dev/null.orig: is not a regular file; "
            "/dev/null is unchanged\n");
  EXPECT_EQ(result.exit_code, 81);
  struct stat status;
  EXPECT_NE(lstat("/dev/null.orig", &status), 0);
}

// A dry run changes nothing, so it copies nothing either, and says so.
TEST(BackupTest, DryRunMakesNoCopy) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\r\n");
  directory.Write("doom.wad", "abc");

  const RunResult result = RunVeldrim(directory.path(), WithArguments({"--backup", "-n"}));

  const std::string summary =
      "dry run: 1 record read; 1 mark would change a byte, 0 find 04h there already,\n"
      "  0 lie past the end; doom.wad would keep its length\n";
  EXPECT_EQ(result.standard_output, summary);
  EXPECT_EQ(result.standard_error, "veldrim: a dry run makes no backup\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(directory.Names(), (std::vector<std::string>{"doom.wad", "white.dat"}));

  // -q leaves the notice out, not the summary that was asked for.
  const RunResult quiet = RunVeldrim(directory.path(), WithArguments({"--backup", "-n", "-q"}));
  EXPECT_EQ(quiet.standard_output, summary);
  EXPECT_EQ(quiet.standard_error, "");
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(directory.Names(), (std::vector<std::string>{"doom.wad", "white.dat"}));
}

}  // namespace
}  // namespace veldrim::end_to_end
