// Which entries the run takes for its two names, and that it never creates through a link.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"
#include "support/superuser.h"

namespace veldrim::end_to_end {
namespace {

// Fills a scratch directory with entries whose names differ only in case, runs the program in it
// once, and judges the run by its report, its exit code and the bytes left behind. Two
// parameterized suites take their rows from case tables; two plain tests cover a target that is a
// symbolic link. In the tables the list is "1,0", which marks byte 1, so the patched file turns
// from "untouched" into the byte 04h followed by "ntouched", while decoys keep this text. All
// setup comes before the run, since the checks afterwards compare with what the setup wrote.
constexpr char kUntouched[] = "untouched";

// A decoy in files holds text that is no list, so a run that took it for the list could not give
// the expected mark. The list itself is written separately and stays out of files.
struct LookupCase {
  const char* description;
  std::vector<std::string> files;        // each holds kUntouched
  std::vector<std::string> directories;  // made empty
  std::vector<std::string> dangling_links;
  std::string list;     // the entry that holds the list "1,0"
  std::string patched;  // the entry that must receive the mark
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LookupCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const LookupCase& test, std::ostream* stream) { *stream << test.description; }

class NameLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(NameLookupTest, PatchesTheEntryOfTheLookupOrderOnly) {
  const LookupCase& test = GetParam();
  ScratchDirectory directory;
  // Decoys and the target get the same content, so only the mark can tell afterwards which entry
  // the run chose.
  for (const std::string& name : test.files) directory.Write(name, kUntouched);
  for (const std::string& name : test.directories) {
    ASSERT_EQ(mkdir(directory.PathOf(name).c_str(), 0755), 0) << name;
  }
  for (const std::string& name : test.dangling_links) {
    // A relative link resolves from the directory that holds it, and no "nowhere" exists there.
    // Opening the link therefore fails, and even a creating open could make no file.
    ASSERT_EQ(symlink("nowhere/at/all", directory.PathOf(name).c_str()), 0) << name;
  }
  // Written after the decoys, so the list content would win if a case ever named the same entry in
  // both places.
  directory.Write(test.list, "1,0\r\n");

  const RunResult result = RunVeldrim(directory.path());
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_code, 0);
  for (const std::string& name : test.files) {
    // A list that also stood in files would no longer hold kUntouched, so it is left to the check
    // after the loop.
    if (name == test.list) continue;
    // The escape \x04 ends at "n", which is no hex digit, so this literal needs no split.
    EXPECT_EQ(directory.Read(name), name == test.patched ? "\x04ntouched" : kUntouched) << name;
  }
  EXPECT_EQ(directory.Read(test.list), "1,0\r\n");
}

// The rows go down the lookup order: all lower case, then all upper case, then the first other
// spelling by byte value. In the third row "Doom.Wad" wins because "D" (44h) sorts before "d"
// (64h), although "dOOM.wad" is written first. The last two rows put a directory or a dangling
// link under the upper case names, and the lower case files must still be used.
INSTANTIATE_TEST_SUITE_P(Order, NameLookupTest,
                         ::testing::Values(LookupCase{"LowerCaseBeforeUpperCase",
                                                      {"DOOM.WAD", "doom.wad", "WHITE.DAT"},
                                                      {},
                                                      {},
                                                      "white.dat",
                                                      "doom.wad"},
                                           LookupCase{"UpperCaseBeforeOtherSpellings",
                                                      {"Doom.Wad", "DOOM.WAD", "White.Dat"},
                                                      {},
                                                      {},
                                                      "WHITE.DAT",
                                                      "DOOM.WAD"},
                                           LookupCase{"FirstOtherSpellingInByteOrder",
                                                      {"dOOM.wad", "Doom.Wad", "doom.WAD"},
                                                      {},
                                                      {},
                                                      "White.dat",
                                                      "Doom.Wad"},
                                           LookupCase{"DirectoryInUpperCaseHidesNothing",
                                                      {"doom.wad"},
                                                      {"DOOM.WAD", "WHITE.DAT"},
                                                      {},
                                                      "white.dat",
                                                      "doom.wad"},
                                           LookupCase{"DanglingLinkInUpperCaseHidesNothing",
                                                      {"doom.wad"},
                                                      {},
                                                      {"DOOM.WAD", "WHITE.DAT"},
                                                      "white.dat",
                                                      "doom.wad"}),
                         [](const ::testing::TestParamInfo<LookupCase>& info) {
                           // The description becomes part of the test name, so it must be unique
                           // in the suite and hold only letters, digits and underscores.
                           return info.param.description;
                         });

// In a shared directory a planted link must not make the run create a file where it points.
TEST(CreateThroughLinkTest, DanglingLinkIsPathFileAccessErrorAndCreatesNothing) {
  // The run is started in the other directory, so anything that appears in this one can only have
  // come through the link.
  ScratchDirectory outside;
  ScratchDirectory directory;
  directory.Write("white.dat", "3,0\r\n");
  const std::string victim = outside.PathOf("victim");
  // symlink() stores the path without looking at it, so the link dangles: "victim" is not created
  // by the setup.
  ASSERT_EQ(symlink(victim.c_str(), directory.PathOf("doom.wad").c_str()), 0);

  const RunResult result = RunVeldrim(directory.path());
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Path/File access error"));
  // The same location is expected in the unlisted directory cases that stop at the target; those
  // that stop at the list expect 1B4F:0034.
  EXPECT_EQ(ReportLocation(result.standard_output), "1B4F:004D");
  EXPECT_EQ(result.exit_code, 75);
  EXPECT_FALSE(outside.Exists("victim"));
  EXPECT_TRUE(outside.Names().empty());
  // Vectors compare element by element, so order counts here. The link itself must still be there,
  // with no further entry beside it.
  EXPECT_EQ(directory.Names(), (std::vector<std::string>{"doom.wad", "white.dat"}));
}

// The counterpart of the test above: a link is no reason for refusal when its target exists, and
// the mark lands in the file behind it.
TEST(CreateThroughLinkTest, LinkToAnExistingFileIsFollowed) {
  ScratchDirectory outside;
  ScratchDirectory directory;
  directory.Write("white.dat", "3,0\r\n");
  outside.Write("real.wad", "abcdef");
  ASSERT_EQ(symlink(outside.PathOf("real.wad").c_str(), directory.PathOf("doom.wad").c_str()), 0);

  const RunResult result = RunVeldrim(directory.path());
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_code, 0);
  // Position 3 replaces "c". The literal is split because "d", "e" and "f" are hex digits and
  // would otherwise be read as part of the \x04 escape.
  EXPECT_EQ(outside.Read("real.wad"),
            "ab\x04"
            "def");
}

// A directory that may be searched but not read: the exact spellings are found, but another one
// cannot be looked for, and a missing name may be there under one. The run does not guess: it
// neither takes nor creates a second target beside one it cannot see.
struct UnlistedCase {
  const char* description;
  std::vector<std::string> files;  // beside the list, each holds kUntouched
  std::string list;                // the entry that holds the list "1,0"
  // Also selects the branch of checks: when it is empty, report, location and exit_code are not
  // read and the run must exit with 0.
  std::string refused;             // the file the run stops at; empty when the run succeeds
  std::string report;
  std::string location;
  int exit_code;
  bool dry_run;
};

void PrintTo(const UnlistedCase& test, std::ostream* stream) { *stream << test.description; }

class UnlistedDirectoryTest : public ::testing::TestWithParam<UnlistedCase> {};

// Any user other than the superuser would serve, as long as the permission bits of the directory
// bind it.
constexpr uid_t kOtherUser = 65534;

TEST_P(UnlistedDirectoryTest, FindsOnlyTheExactSpellingsAndGuessesNothing) {
  const UnlistedCase& test = GetParam();
  if (!testing::IsSuperuser()) {
    GTEST_SKIP() << testing::NeedsSuperuser("run the program as another user");
  }
  ScratchDirectory directory;
  for (const std::string& name : test.files) directory.Write(name, kUntouched, 0666);
  directory.Write(test.list, "1,0\r\n");
  const std::vector<std::string> names = directory.Names();
  ASSERT_EQ(chmod(directory.path().c_str(), 0333), 0);
  RunOptions options;
  options.user = kOtherUser;
  if (test.dry_run) options.arguments = {"--dry-run"};

  const RunResult result = RunVeldrim(directory.path(), options);
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  if (result.exit_code == 127) GTEST_SKIP() << "the program cannot be run by another user here";
  if (test.refused.empty()) {
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.exit_code, 0);
  } else {
    EXPECT_TRUE(IsErrorReport(result.standard_output, test.report));
    EXPECT_EQ(ReportLocation(result.standard_output), test.location);
    EXPECT_EQ(result.standard_error,
              "veldrim: " + test.refused +
                  ": the working directory cannot be listed (Permission denied), so a "
                  "differently spelled file may be missed\n");
    EXPECT_EQ(result.exit_code, test.exit_code);
  }
  EXPECT_EQ(directory.Names(), names) << "nothing created";
  for (const std::string& name : test.files) {
    const bool marked = test.refused.empty() && !test.dry_run && name == "doom.wad";
    EXPECT_EQ(directory.Read(name), marked ? "\x04ntouched" : kUntouched) << name;
  }
}

constexpr char kAccessError[] = "Path/File access error";

// Refusals at the target exit with 75 and those at the list with 53. Both kinds also appear as dry
// runs with the same expectations, so a dry run foretells the refusal instead of reporting
// success.
INSTANTIATE_TEST_SUITE_P(
    SearchOnly, UnlistedDirectoryTest,
    ::testing::Values(
        UnlistedCase{"ExactSpellingsAreFound", {"doom.wad"}, "white.dat", "", "", "", 0, false},
        UnlistedCase{"UpperCaseSpellingsAreFound", {"DOOM.WAD"}, "WHITE.DAT", "", "", "", 0, true},
        UnlistedCase{"TargetSpelledOtherwise",
                     {"Doom.Wad"},
                     "white.dat",
                     "doom.wad",
                     kAccessError,
                     "1B4F:004D",
                     75,
                     false},
        UnlistedCase{"TargetSpelledOtherwiseInADryRun",
                     {"Doom.Wad"},
                     "white.dat",
                     "doom.wad",
                     kAccessError,
                     "1B4F:004D",
                     75,
                     true},
        UnlistedCase{
            "TargetMissing", {}, "white.dat", "doom.wad", kAccessError, "1B4F:004D", 75, false},
        UnlistedCase{"ListSpelledOtherwise",
                     {"doom.wad"},
                     "White.Dat",
                     "white.dat",
                     "File not found",
                     "1B4F:0034",
                     53,
                     false},
        UnlistedCase{"ListSpelledOtherwiseInADryRun",
                     {"doom.wad"},
                     "White.Dat",
                     "white.dat",
                     "File not found",
                     "1B4F:0034",
                     53,
                     true}),
    [](const ::testing::TestParamInfo<UnlistedCase>& info) { return info.param.description; });

}  // namespace
}  // namespace veldrim::end_to_end
