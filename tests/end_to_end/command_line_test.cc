// The arguments: the usage, the version and a refused argument are answered without touching a
// file.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"
#include "support/eighty_columns.h"

namespace veldrim::end_to_end {
namespace {

// Runs the program in a scratch directory with the arguments of one table row and checks which of
// three answers comes back. The row's Answer picks the checks on standard output, standard error
// and exit code; the checks on the directory then apply to every row. A separate test asks for the
// usage once more and measures its lines.
enum class Answer { kUsage, kVersion, kRefused };

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  Answer answer;
  std::string refused;  // the argument that the refusal names, or the whole refusal
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ArgumentCase.
void PrintTo(const ArgumentCase& test, std::ostream* stream) { *stream << test.name; }

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

// A list that would mark the target, and a missing list's neighbour that a run would create.
TEST_P(ArgumentTest, AnswersWithoutOpeningAFile) {
  const ArgumentCase& test = GetParam();
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\r\n");
  directory.Write("doom.wad", "abc");
  struct stat before;
  ASSERT_EQ(stat(directory.PathOf("doom.wad").c_str(), &before), 0);
  RunOptions options;
  options.arguments = test.arguments;

  const RunResult result = RunVeldrim(directory.path(), options);
  switch (test.answer) {
    case Answer::kUsage:
      EXPECT_TRUE(result.standard_output.starts_with("Usage: veldrim [OPTION]...\n"))
          << result.standard_output;
      EXPECT_NE(result.standard_output.find("white.dat"), std::string::npos);
      EXPECT_NE(result.standard_output.find("veldrim(1)"), std::string::npos);
      EXPECT_EQ(result.standard_error, "");
      EXPECT_EQ(result.exit_code, 0);
      break;
    case Answer::kVersion:
      EXPECT_EQ(result.standard_output, "veldrim " VELDRIM_VERSION "\n");
      EXPECT_EQ(result.standard_error, "");
      EXPECT_EQ(result.exit_code, 0);
      break;
    case Answer::kRefused:
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(result.standard_error,
                test.refused.starts_with("veldrim: ")
                    ? test.refused
                    : "veldrim: unexpected argument '" + test.refused +
                          "' (to name the files, use --list and --target; see veldrim --help)\n");
      EXPECT_EQ(result.exit_code, 2);
      break;
  }
  EXPECT_EQ(directory.Names(), (std::vector<std::string>{"doom.wad", "white.dat"}));
  EXPECT_EQ(directory.Read("doom.wad"), "abc");
  struct stat after;
  ASSERT_EQ(stat(directory.PathOf("doom.wad").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentTest,
    ::testing::Values(
        ArgumentCase{"LongHelp", {"--help"}, Answer::kUsage, ""},
        ArgumentCase{"ShortHelp", {"-h"}, Answer::kUsage, ""},
        ArgumentCase{"HelpBeforeDryRun", {"--help", "-n"}, Answer::kUsage, ""},
        ArgumentCase{"QuietAndVerboseWithHelp", {"-q", "--verbose", "-h"}, Answer::kUsage, ""},
        // Short options are not bundled.
        ArgumentCase{"BundledShortOptions",
                     {"-qv"},
                     Answer::kRefused,
                     "veldrim: short options are not bundled: write -q -v\n"},
        ArgumentCase{"ValueOfASwitch",
                     {"--verbose=1"},
                     Answer::kRefused,
                     "veldrim: --verbose takes no value (see veldrim --help)\n"},
        ArgumentCase{"UnknownLongOption",
                     {"--frob"},
                     Answer::kRefused,
                     "veldrim: unknown option '--frob' (see veldrim --help)\n"},
        ArgumentCase{"Version", {"--version"}, Answer::kVersion, ""},
        ArgumentCase{"FileName", {"somefile"}, Answer::kRefused, "somefile"},
        ArgumentCase{"UnknownOption",
                     {"-x"},
                     Answer::kRefused,
                     "veldrim: unknown option '-x' (see veldrim --help)\n"},
        ArgumentCase{"WindowsHelpIsNoOptionHere", {"/?"}, Answer::kRefused, "/?"},
        ArgumentCase{
            "FileNameAfterDryRun", {"--dry-run", "doom.wad"}, Answer::kRefused, "doom.wad"},
        ArgumentCase{"FileNameBeforeHelp", {"white.dat", "--help"}, Answer::kRefused, "white.dat"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

TEST(UsageTest, EveryLineFitsEightyColumns) {
  ScratchDirectory directory;
  RunOptions options;
  options.arguments = {"--help"};
  const RunResult result = RunVeldrim(directory.path(), options);
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_TRUE(testing::FitsEightyColumns(result.standard_output));
}

}  // namespace
}  // namespace veldrim::end_to_end
