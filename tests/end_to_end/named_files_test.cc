// --list and --target: the files a run works on, at the paths given, taken exactly as given;
// everything else as for white.dat and doom.wad, the diagnostics naming the paths given.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "end_to_end/progress_texts.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

// A report's lines as one: a line that does not fit the terminal goes on in the next, indented by
// two, at a place that the length of an absolute path in it decides.
std::string Unwrapped(std::string text) {
  for (size_t at = text.find("\n  "); at != std::string::npos; at = text.find("\n  ", at)) {
    text.replace(at, 3, " ");
  }
  return text;
}

// Runs the program on a list and a target given by path, inside a directory that also holds files
// of the default names as bait. NamedFilesDirectory prepares that directory, a test adds its own
// files under lists/ and games/, and WithArguments turns the command line into the options for the
// run. The checks then compare both output streams, the exit code and the target's bytes. Most
// tests end with ExpectDefaultsUntouched, which has a meaning only after the run.
RunOptions WithArguments(std::vector<std::string> arguments) {
  RunOptions options;
  options.arguments = std::move(arguments);
  return options;
}

// Beside the named files, the files of the default names, which a run with both named must not
// touch.
struct NamedFilesDirectory {
  // The checks are EXPECT and not ASSERT because a fatal assertion returns from its function,
  // which GoogleTest does not support in a constructor. If a mkdir fails, the test goes on and
  // fails further down as well.
  NamedFilesDirectory() {
    EXPECT_EQ(mkdir(directory.PathOf("lists").c_str(), 0755), 0);
    EXPECT_EQ(mkdir(directory.PathOf("games").c_str(), 0755), 0);
    // A valid list on purpose: a run that fell back to both default names would mark byte 1 and
    // turn "default" into 04h followed by "efault", which ExpectDefaultsUntouched would notice.
    directory.Write("white.dat", "1,0\r\n");
    directory.Write("doom.wad", "default");
  }

  void ExpectDefaultsUntouched() const {
    EXPECT_EQ(directory.Read("white.dat"), "1,0\r\n");
    EXPECT_EQ(directory.Read("doom.wad"), "default");
  }

  ScratchDirectory directory;
};

struct PathCase {
  const char* name;
  bool absolute;
  // A function and not a ready vector, because the path of the scratch directory is unknown when
  // the case table is built. The base is either empty or that path with a slash at its end, so it
  // can be put straight before a relative name. The lambdas in the table capture nothing, which
  // lets them convert to this plain pointer.
  std::vector<std::string> (*arguments)(const std::string& base);
};

void PrintTo(const PathCase& test_case, std::ostream* out) { *out << test_case.name; }

class NamedFilesPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(NamedFilesPathTest, MarksTheFileGivenFromTheListGiven) {
  NamedFilesDirectory test;
  test.directory.Write("lists/My.List", "2,0\r\n5,0\r\n");
  test.directory.Write("games/Target.Wad", "abc");
  const std::string base = GetParam().absolute ? test.directory.path() + "/" : "";

  const RunResult result =
      RunVeldrim(test.directory.path(), WithArguments(GetParam().arguments(base)));

  EXPECT_EQ(result.standard_output, "");
  // The notice names the target as it was given.
  EXPECT_EQ(Unwrapped(result.standard_error),
            "veldrim: " + base + "games/Target.Wad grew from 3 to 5 bytes\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(test.directory.Read("games/Target.Wad"), std::string("a\x04"
                                                                 "c\0\x04",
                                                                 5));
  test.ExpectDefaultsUntouched();
}

// The rows cross relative and absolute paths with the two ways to attach a value, a separate
// argument and an equal sign. All of them must give the same marks.
INSTANTIATE_TEST_SUITE_P(
    Forms, NamedFilesPathTest,
    ::testing::Values(
        PathCase{"Relative", false,
                 [](const std::string& base) -> std::vector<std::string> {
                   return {"--list", base + "lists/My.List", "--target", base + "games/Target.Wad"};
                 }},
        PathCase{"Absolute", true,
                 [](const std::string& base) -> std::vector<std::string> {
                   // The target comes first here, unlike in the other rows, so the order of the
                   // two options is shown not to matter.
                   return {"--target", base + "games/Target.Wad", "--list", base + "lists/My.List"};
                 }},
        PathCase{
            "AfterEqualSigns", false,
            [](const std::string& base) -> std::vector<std::string> {
              return {"--list=" + base + "lists/My.List", "--target=" + base + "games/Target.Wad"};
            }},
        PathCase{
            "AbsoluteAfterEqualSigns", true,
            [](const std::string& base) -> std::vector<std::string> {
              return {"--list=" + base + "lists/My.List", "--target=" + base + "games/Target.Wad"};
            }}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

struct CaseCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string message;  // of the report; empty for a run that succeeds
  int exit_code;
  std::string standard_error;
  // Compared with its order, so the names must follow the sequence in which the test probes them:
  // doom.wad, Doom.Wad, DOOM.WAD.
  std::vector<std::string> games;  // the entries of games/ afterwards
};

void PrintTo(const CaseCase& test_case, std::ostream* out) { *out << test_case.name; }

class NamedFilesCaseTest : public ::testing::TestWithParam<CaseCase> {};

// A path given is used as it is spelled: a file or directory spelled otherwise is not found, and a
// missing target is created under the name given.
TEST_P(NamedFilesCaseTest, NamesAreNotLookedUpInAnyOtherCase) {
  const CaseCase& test_case = GetParam();
  NamedFilesDirectory test;
  test.directory.Write("lists/list.dat", "2,0\r\n");
  test.directory.Write("games/doom.wad", "abc");

  const RunResult result = RunVeldrim(test.directory.path(), WithArguments(test_case.arguments));

  if (test_case.message.empty()) {
    EXPECT_EQ(result.standard_output, "");
  } else {
    EXPECT_TRUE(IsErrorReport(result.standard_output, test_case.message)) << result.standard_output;
  }
  EXPECT_EQ(result.standard_error, test_case.standard_error);
  EXPECT_EQ(result.exit_code, test_case.exit_code);
  // Holds for the successful row as well: its mark goes to the new Doom.Wad, and the file spelled
  // doom.wad keeps its bytes.
  EXPECT_EQ(test.directory.Read("games/doom.wad"), "abc");
  std::vector<std::string> games;
  // Only these three spellings are probed; a file of another name in games/ would go unnoticed.
  // The probe relies on a file system that tells case apart, since otherwise one file would answer
  // to all three names.
  for (const char* name : {"doom.wad", "Doom.Wad", "DOOM.WAD"}) {
    if (test.directory.Exists(std::string("games/") + name)) games.push_back(name);
  }
  EXPECT_EQ(games, test_case.games);
  test.ExpectDefaultsUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, NamedFilesCaseTest,
    ::testing::Values(CaseCase{"ListInUpperCase",
                               {"--list", "lists/LIST.DAT", "--target", "games/doom.wad"},
                               "File not found",
                               53,
                               "veldrim: lists/LIST.DAT: No such file or directory\n",
                               {"doom.wad"}},
                      CaseCase{"DirectoryInOtherCase",
                               {"--list", "Lists/list.dat", "--target", "games/doom.wad"},
                               "Path not found",
                               76,
                               "veldrim: Lists/list.dat: No such file or directory\n",
                               {"doom.wad"}},
                      CaseCase{"TargetInOtherCaseIsCreated",
                               {"--list", "lists/list.dat", "--target", "games/Doom.Wad"},
                               "",
                               0,
                               // The file in the other case was probably the one meant.
                               "veldrim: games/Doom.Wad was created, 2 bytes long; "
                               "games/doom.wad is here too;\n"
                               "  veldrim --target games/doom.wad marks it\n",
                               {"doom.wad", "Doom.Wad"}}),
    [](const ::testing::TestParamInfo<CaseCase>& info) { return std::string(info.param.name); });

TEST(NamedFilesTest, DiagnosticsNameThePathsGiven) {
  NamedFilesDirectory test;
  test.directory.Write("lists/My.List", "2,0\r\n0,0\r\n");
  test.directory.Write("games/Target.Wad", "abc");

  const RunResult result =
      RunVeldrim(test.directory.path(),
                 WithArguments({"--list", "lists/My.List", "--target", "games/Target.Wad"}));

  EXPECT_TRUE(IsErrorReport(result.standard_output, "Bad record number"));
  EXPECT_EQ(result.standard_error,
            "veldrim: lists/My.List line 2, record 2: position \"0\" is not a byte position "
            "(positions start at 1)" +
                MarkedUpToTheList(1) + "\n");
  EXPECT_EQ(result.exit_code, 63);
  test.ExpectDefaultsUntouched();
}

// A misread list is refused under the path given, and with --lf the same list marks the target
// given.
TEST(NamedFilesTest, MisreadListIsRefusedUnderThePathGiven) {
  NamedFilesDirectory test;
  // Without carriage returns the second value of record 1 runs on to the next comma and takes in
  // the "2" of the following line, which is the join that the message describes.
  test.directory.Write("lists/Unix.List", "1,0\n2,0\n");
  test.directory.Write("games/Target.Wad", "abc");
  const std::vector<std::string> named = {"--list", "lists/Unix.List", "--target",
                                          "games/Target.Wad"};

  const RunResult refused = RunVeldrim(test.directory.path(), WithArguments(named));
  // This refusal leaves standard output empty, unlike the failures in this suite that print an
  // error report there.
  EXPECT_EQ(refused.standard_output, "");
  EXPECT_EQ(refused.standard_error,
            "veldrim: lists/Unix.List line 1, record 1, second value: a line feed without a "
            "carriage return joins \"0\" and \"2\" into one number; convert the line ends with "
            "sed 's/$/\\r/' or run with --lf\n");
  EXPECT_EQ(refused.exit_code, 65);
  // Position 1 of the first record would be valid, so unchanged bytes show that the run stopped
  // before it made a mark.
  EXPECT_EQ(test.directory.Read("games/Target.Wad"), "abc");

  // Only the added option differs between the two runs; the list and the target are the same
  // files, and the first run must have left them as they were.
  std::vector<std::string> line_feeds = named;
  line_feeds.push_back("--lf");
  const RunResult marked = RunVeldrim(test.directory.path(), WithArguments(line_feeds));
  EXPECT_EQ(marked.standard_output, "");
  EXPECT_EQ(marked.standard_error, "");
  EXPECT_EQ(marked.exit_code, 0);
  // With line feeds accepted, the records are positions 1 and 2. Both lie within the three bytes,
  // so no growth is reported. The literal is split because "c" is a hex digit.
  EXPECT_EQ(test.directory.Read("games/Target.Wad"),
            "\x04\x04"
            "c");
  test.ExpectDefaultsUntouched();
}

// A list that is not there is never created, and the run stops before it looks at the target.
TEST(NamedFilesTest, MissingListIsFileNotFound) {
  NamedFilesDirectory test;

  const RunResult result =
      RunVeldrim(test.directory.path(),
                 WithArguments({"--list", "lists/none.dat", "--target", "games/new.wad"}));

  EXPECT_TRUE(IsErrorReport(result.standard_output, "File not found"));
  EXPECT_EQ(result.standard_error, "veldrim: lists/none.dat: No such file or directory\n");
  EXPECT_EQ(result.exit_code, 53);
  EXPECT_FALSE(test.directory.Exists("lists/none.dat"));
  // The target is missing too, so a run that opened it before the list would have created it here.
  EXPECT_FALSE(test.directory.Exists("games/new.wad"));
  test.ExpectDefaultsUntouched();
}

// One file named for both is refused as a link between the two would be.
TEST(NamedFilesTest, SameFileForBothIsRefused) {
  NamedFilesDirectory test;
  // The content is a valid list, so the refusal can only come from the file being named twice. A
  // mark at position 1 would have overwritten the "1" that the last check reads back.
  test.directory.Write("lists/both", "1,0\r\n");

  const RunResult result = RunVeldrim(
      test.directory.path(), WithArguments({"--list", "lists/both", "--target=lists/both"}));

  EXPECT_TRUE(IsErrorReport(result.standard_output, "Permission denied"));
  EXPECT_EQ(result.standard_error,
            "veldrim: lists/both: is the same file as lists/both, which is open already\n");
  EXPECT_EQ(result.exit_code, 70);
  EXPECT_EQ(test.directory.Read("lists/both"), "1,0\r\n");
}

// The dry run reads the list given and looks at the target given, which its summary names; it
// creates nothing.
TEST(NamedFilesTest, DryRunNamesTheTargetGiven) {
  NamedFilesDirectory test;
  test.directory.Write("lists/My.List", "2,0\r\n7,0\r\n");
  test.directory.Write("games/Target.Wad", "abc");
  struct CaseOfDryRun {
    const char* target;
    std::string summary;
  };
  const CaseOfDryRun cases[] = {
      {"games/Target.Wad",
       "dry run: 2 records read; 1 mark would change a byte, 0 find 04h there already,\n"
       "  1 lies past the end; games/Target.Wad would grow to 7 bytes\n"},
      {"games/New.Wad",
       "dry run: 2 records read; 0 marks would change a byte, 0 find 04h there already,\n"
       "  2 lie past the end; games/New.Wad would be created, 7 bytes long;\n"
       "  games/Target.Wad is here too; veldrim --target games/Target.Wad marks it\n"},
  };
  for (const CaseOfDryRun& test_case : cases) {
    SCOPED_TRACE(test_case.target);
    const RunResult result =
        RunVeldrim(test.directory.path(),
                   WithArguments({"-n", "--list", "lists/My.List", "--target", test_case.target}));
    EXPECT_EQ(result.standard_output, test_case.summary);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.exit_code, 0);
  }
  EXPECT_EQ(test.directory.Read("games/Target.Wad"), "abc");
  EXPECT_FALSE(test.directory.Exists("games/New.Wad"));
  test.ExpectDefaultsUntouched();
}

// The copy of a target given lies beside it, named as it is with ".orig" added.
TEST(NamedFilesTest, BackupLiesBesideTheTargetGiven) {
  NamedFilesDirectory test;
  test.directory.Write("lists/My.List", "1,0\r\n");
  test.directory.Write("games/Target.Wad", "abc");

  const RunResult result = RunVeldrim(
      test.directory.path(),
      WithArguments({"--backup", "--list", "lists/My.List", "--target", "games/Target.Wad"}));

  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_code, 0);
  // The copy must hold the bytes from before the mark, so it has to be made before the target is
  // written.
  EXPECT_EQ(test.directory.Read("games/Target.Wad.orig"), "abc");
  EXPECT_EQ(test.directory.Read("games/Target.Wad"),
            "\x04"
            "bc");
  // The copy follows the name given: none may appear for the default target, which this run does
  // not use.
  EXPECT_FALSE(test.directory.Exists("doom.wad.orig"));
  test.ExpectDefaultsUntouched();
}

}  // namespace
}  // namespace veldrim::end_to_end
