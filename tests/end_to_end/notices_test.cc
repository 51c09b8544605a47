// What a run says on standard error beside why it failed: that it created or grew the target, and
// with -v what its marks did; -q leaves out the notices and the warnings, never the diagnostic.

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "end_to_end/progress_texts.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"
#include "support/superuser.h"

namespace veldrim::end_to_end {
namespace {

const std::string kByteOrderMark = "\xEF\xBB\xBF";

struct NoticeCase {
  const char* name;
  std::vector<std::string> arguments;
  std::optional<std::string> target;  // none: no target before the run
  std::string list;
  std::string standard_error;
  int exit_code;
  std::string target_after;
  std::string target_name = "doom.wad";
};

void PrintTo(const NoticeCase& test, std::ostream* stream) { *stream << test.name; }

class NoticeTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(NoticeTest, SaysWhatTheRunDidToTheTarget) {
  const NoticeCase& test = GetParam();
  ScratchDirectory directory;
  directory.Write("white.dat", test.list);
  if (test.target) directory.Write(test.target_name, *test.target);
  RunOptions options;
  options.arguments = test.arguments;

  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_EQ(result.standard_error, test.standard_error);
  EXPECT_EQ(result.exit_code, test.exit_code);
  // Nothing of what is told goes to standard output, which holds a failed run's report only.
  EXPECT_EQ(result.standard_output.empty(), test.exit_code == 0) << result.standard_output;
  EXPECT_EQ(directory.Read(test.target_name), test.target_after);
}

const std::string kBadPositionOfTheMark =
    "veldrim: white.dat line 1, record 1: position \"\\xEF\\xBB\\xBF5\" is not a byte position "
    "(positions start at 1); the list starts with a UTF-8 byte-order mark: remove it with sed -i "
    "'1s/^\\xEF\\xBB\\xBF//' white.dat" +
    kNoByteMarked + "\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeTest,
    ::testing::Values(
        NoticeCase{"CreatedTarget",
                   {},
                   std::nullopt,
                   "5,0\r\n",
                   "veldrim: doom.wad was created, 5 bytes long\n",
                   0,
                   std::string("\0\0\0\0\x04", 5)},
        NoticeCase{
            "CreatedEmpty", {}, std::nullopt, "", "veldrim: doom.wad was created empty\n", 0, ""},
        NoticeCase{"Grown",
                   {},
                   "0123456789",
                   "4096,0\r\n",
                   "veldrim: doom.wad grew from 10 to 4,096 bytes\n",
                   0,
                   "0123456789" + std::string(4085, '\0') + "\x04"},
        NoticeCase{"KeptItsLength",
                   {},
                   "abc",
                   "2,0\r\n",
                   "",
                   0,
                   "a\x04"
                   "c"},
        NoticeCase{"NamesTheTargetAsFound",
                   {},
                   "abc",
                   "5,0\r\n",
                   "veldrim: DOOM.WAD grew from 3 to 5 bytes\n",
                   0,
                   std::string("abc\0\x04", 5),
                   "DOOM.WAD"},
        // Told after the diagnostic: the run stopped, but the target it made stays.
        NoticeCase{"CreatedThenFailed",
                   {},
                   std::nullopt,
                   "2,0\r\n0,0\r\n",
                   "veldrim: white.dat line 2, record 2: position \"0\" is not a byte position "
                   "(positions start at 1)" +
                       MarkedUpToTheList(1) +
                       "\n"
                       "veldrim: doom.wad was created, 2 bytes long\n",
                   63,
                   std::string("\0\x04", 2)},
        NoticeCase{"QuietLeavesOutTheNotice",
                   {"-q"},
                   std::nullopt,
                   "5,0\r\n",
                   "",
                   0,
                   std::string("\0\0\0\0\x04", 5)},
        NoticeCase{"QuietLeavesOutWarningsButNotTheDiagnostic",
                   {"--quiet"},
                   std::nullopt,
                   kByteOrderMark + "5,0\r\n",
                   kBadPositionOfTheMark,
                   63,
                   ""},
        NoticeCase{"VerboseSaysWhatTheMarksDid",
                   {"-v"},
                   std::string("ab\x04"
                               "def"),
                   "2,0\r\n3,0\r\n2,0\r\n9,0\r\n",
                   "veldrim: 4 records read; 1 mark changed a byte, 2 found 04h there already,\n"
                   "  1 lay past the end; doom.wad grew from 6 to 9 bytes\n",
                   0,
                   std::string("a\x04\x04"
                               "def\0\0\x04",
                               9)},
        // Only the first mark at 3 lies past the end of the file as it was; the second finds it.
        NoticeCase{"VerboseOnACreatedTarget",
                   {"--verbose"},
                   std::nullopt,
                   "3,0\r\n3,0\r\n1,0\r\n",
                   "veldrim: 3 records read; 0 marks changed a byte, 1 found 04h there already,\n"
                   "  2 lay past the end; doom.wad was created, 3 bytes long\n",
                   0,
                   std::string("\x04\0\x04", 3)},
        NoticeCase{
            "VerboseAfterAFailureCountsTheMarksBeforeIt",
            {"-v"},
            "abcdef",
            "2,0\r\n7,0\r\n0,0\r\n",
            "veldrim: white.dat line 3, record 3: position \"0\" is not a byte position "
            "(positions start at 1)" +
                MarkedUpToTheList(2) +
                "\n"
                "veldrim: 2 records read; 1 mark changed a byte, 0 found 04h there already,\n"
                "  1 lay past the end; doom.wad grew from 6 to 7 bytes\n",
            63,
            "a\x04"
            "cdef\x04"},
        // The summary was asked for; the warning and the notice were not.
        NoticeCase{"VerboseWinsOverQuietForTheSummary",
                   {"-q", "-v"},
                   std::nullopt,
                   kByteOrderMark + "5,0\r\n",
                   kBadPositionOfTheMark +
                       "veldrim: 0 records read; 0 marks changed a byte, 0 found 04h there "
                       "already,\n  0 lay past the end; doom.wad was created empty\n",
                   63,
                   ""}),
    [](const ::testing::TestParamInfo<NoticeCase>& info) { return info.param.name; });

// The summary after a run is the dry run's, in the past tense: the dry run counts against the
// target as the marks before each would have left it, the run against the bytes it finds.
TEST(VerboseTest, RunDoesWhatTheDryRunSaid) {
  ScratchDirectory directory;
  directory.Write("white.dat", "2,0\r\n3,0\r\n12,0\r\n2,0\r\n9,0\r\n10,0\r\n");
  directory.Write("doom.wad", std::string("ab\x04"
                                          "def",
                                          6));
  RunOptions dry_run;
  dry_run.arguments = {"-n"};
  RunOptions verbose;
  verbose.arguments = {"-v"};

  const RunResult foreseen = RunVeldrim(directory.path(), dry_run);
  const RunResult done = RunVeldrim(directory.path(), verbose);
  EXPECT_EQ(foreseen.standard_output,
            "dry run: 6 records read; 1 mark would change a byte, 2 find 04h there already,\n"
            "  3 lie past the end; doom.wad would grow to 12 bytes\n");
  EXPECT_EQ(done.standard_error,
            "veldrim: 6 records read; 1 mark changed a byte, 2 found 04h there already,\n"
            "  3 lay past the end; doom.wad grew from 6 to 12 bytes\n");
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(directory.Read("doom.wad"), std::string("a\x04\x04"
                                                    "def\0\0\x04\x04\0\x04",
                                                    12));
}

// A target that its owner may write but not read cannot be compared: the run marks it as it
// would without -v, and says which marks it could not compare.
TEST(VerboseTest, TargetThatCannotBeReadIsMarkedAllTheSame) {
  if (!testing::IsSuperuser()) {
    GTEST_SKIP() << testing::NeedsSuperuser("run the program as another user");
  }
  constexpr uid_t kOtherUser = 65534;
  ScratchDirectory directory;
  directory.Write("white.dat", "5,0\r\n64,0\r\n70,0\r\n5,0\r\n");
  directory.Write("doom.wad", std::string(64, 'A'), 0200);
  ASSERT_EQ(chown(directory.PathOf("doom.wad").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  RunOptions options;
  options.user = kOtherUser;
  options.arguments = {"-v"};

  const RunResult result = RunVeldrim(directory.path(), options);
  if (result.exit_code == 127) GTEST_SKIP() << "the program cannot be run by another user here";
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "veldrim: 4 records read; 0 marks changed a byte, 1 found 04h there already,\n"
            "  1 lay past the end, 2 met bytes that could not be read;\n"
            "  doom.wad grew from 64 to 70 bytes\n");
  EXPECT_EQ(result.exit_code, 0);
  std::string expected = std::string(64, 'A') + std::string(6, '\0');
  expected[4] = expected[63] = expected[69] = '\x04';
  EXPECT_EQ(directory.Read("doom.wad"), expected);
  struct stat status;
  ASSERT_EQ(stat(directory.PathOf("doom.wad").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0200u);
}

// Standard error carries the notice; nothing of it reaches standard output, whose report stays
// exact.
TEST(NoticeTest, FailedRunKeepsItsReportOnStandardOutput) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\r\n2");
  const RunResult result = RunVeldrim(directory.path());
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Input past end of file"));
  EXPECT_EQ(result.standard_error,
            "veldrim: white.dat line 2, record 2: the list ends before the record's second "
            "value; line 2 holds one field; each line needs a second value: write 2,0" +
                MarkedUpToTheList(1) +
                "\n"
                "veldrim: doom.wad was created, 1 byte long\n");
  EXPECT_EQ(result.exit_code, 62);
}

// A created target names the files of its kind beside it, one of which was probably meant, in the
// notice and in a dry run's summary; never where the target was there already, nor under -q.
struct OtherTargetCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> beside;  // files made before the run, in the directory of the target
  std::string standard_output;
  std::string standard_error;
};

void PrintTo(const OtherTargetCase& test, std::ostream* stream) { *stream << test.name; }

class OtherTargetTest : public ::testing::TestWithParam<OtherTargetCase> {};

TEST_P(OtherTargetTest, NamesTheFileThatWasProbablyMeant) {
  const OtherTargetCase& test = GetParam();
  ScratchDirectory directory;
  directory.Write("white.dat", "3,0\r\n");
  ASSERT_EQ(mkdir(directory.PathOf("maps").c_str(), 0755), 0);
  // A directory of the target's kind is no file to mark.
  ASSERT_EQ(mkdir(directory.PathOf("levels.wad").c_str(), 0755), 0);
  for (const std::string& name : test.beside) directory.Write(name, "abcd");
  RunOptions options;
  options.arguments = test.arguments;

  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_EQ(result.standard_output, test.standard_output);
  EXPECT_EQ(result.standard_error, test.standard_error);
  EXPECT_EQ(result.exit_code, 0);
}

const std::string kCreated = "veldrim: doom.wad was created, 3 bytes long";

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherTargetTest,
    ::testing::Values(
        OtherTargetCase{
            "OneBeside",
            {},
            {"DOOM2.WAD", "white.wad.txt", "wad", "notes.txt"},
            "",
            kCreated + "; DOOM2.WAD is here too;\n  veldrim --target DOOM2.WAD marks it\n"},
        OtherTargetCase{"SeveralInAnyCase",
                        {},
                        {"tnt.Wad", "PLUTONIA.WAD"},
                        "",
                        kCreated + ";\n  PLUTONIA.WAD and tnt.Wad are here too;\n"
                                   "  veldrim --target PLUTONIA.WAD marks the first\n"},
        OtherTargetCase{"NameThatNeedsQuotes",
                        {},
                        {"My Doom.wad"},
                        "",
                        kCreated + "; My Doom.wad is here too;\n"
                                   "  veldrim --target \"My Doom.wad\" marks it\n"},
        OtherTargetCase{"TargetInADirectory",
                        {"--target", "maps/e1.wad"},
                        {"maps/E2.WAD", "DOOM2.WAD"},
                        "",
                        "veldrim: maps/e1.wad was created, 3 bytes long; maps/E2.WAD is here "
                        "too;\n  veldrim --target maps/E2.WAD marks it\n"},
        OtherTargetCase{"NoneOfItsKind", {}, {"DOOM2.WAD.orig", "white.txt"}, "", kCreated + "\n"},
        OtherTargetCase{
            "Verbose",
            {"-v"},
            {"DOOM2.WAD"},
            "",
            "veldrim: 1 record read; 0 marks changed a byte, 0 found 04h there "
            "already,\n  1 lay past the end; doom.wad was created, 3 bytes long; DOOM2.WAD is "
            "here too;\n  veldrim --target DOOM2.WAD marks it\n"},
        OtherTargetCase{"DryRun",
                        {"-n"},
                        {"DOOM2.WAD"},
                        "dry run: 1 record read; 0 marks would change a byte, 0 find 04h there "
                        "already,\n  1 lies past the end; doom.wad would be created, 3 bytes "
                        "long;\n  DOOM2.WAD is here too; veldrim --target DOOM2.WAD marks it\n",
                        ""},
        OtherTargetCase{"Quiet", {"-q"}, {"DOOM2.WAD"}, "", ""},
        OtherTargetCase{"QuietDryRun",
                        {"-n", "-q"},
                        {"DOOM2.WAD"},
                        "dry run: 1 record read; 0 marks would change a byte, 0 find 04h there "
                        "already,\n  1 lies past the end; doom.wad would be created, 3 bytes "
                        "long\n",
                        ""},
        // The target was there: it was the one meant.
        OtherTargetCase{
            "TargetThere", {"--target", "DOOM2.WAD"}, {"DOOM2.WAD", "TNT.WAD"}, "", ""}),
    [](const ::testing::TestParamInfo<OtherTargetCase>& info) { return info.param.name; });

}  // namespace
}  // namespace veldrim::end_to_end
