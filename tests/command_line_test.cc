/*
 * Checks the parsing of the command line and the wording of the usage text without running the
 * program itself. Lists of arguments go through ParseCommandLine, and the resulting action, paths,
 * flags and refusal are compared with tables of expected values. Refusals are compared as whole
 * strings including the final newline, so any rewording in the parser has to be repeated here. The
 * usage text is only searched for phrases and measured for width, mostly in both its Windows and
 * non-Windows forms.
 */
#include "hosts/command_line/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/eighty_columns.h"

namespace veldrim {
namespace {

// One command line and what parsing it must give. The arguments are views of string literals, so
// they stay valid when GoogleTest copies the row.
struct ParseCase {
  // Becomes the last part of the test's name, so it must be unique within the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string_view> arguments;
  CommandLine::Action action;
  bool backup;
  // No value means that the option was not given, which differs from an empty path: "--target=" is
  // refused.
  std::optional<std::string> list;
  std::optional<std::string> target;
  std::string refusal;  // for kRefuse
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages;
// without it the row would be shown as raw bytes.
void PrintTo(const ParseCase& test_case, std::ostream* out) { *out << test_case.name; }

// The leading :: matters, since a plain testing inside veldrim would find veldrim::testing
// wherever that namespace is declared.
class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, TakesOptionsAndTheirPaths) {
  const ParseCase& test_case = GetParam();
  const CommandLine parsed = ParseCommandLine(test_case.arguments, false);
  EXPECT_EQ(parsed.action, test_case.action);
  EXPECT_EQ(parsed.refusal, test_case.refusal);
  // After a refusal the other fields are left unchecked, so the values that refusing rows give for
  // backup and the paths have no effect.
  if (test_case.action == CommandLine::Action::kRefuse) return;
  EXPECT_EQ(parsed.backup, test_case.backup);
  EXPECT_EQ(parsed.files.list, test_case.list);
  EXPECT_EQ(parsed.files.target, test_case.target);
}

using Action = CommandLine::Action;
// Keeps the rows short; it stands for a path option that was not given, not for an error.
constexpr std::nullopt_t kNone = std::nullopt;

// Some rows fix less obvious rules. An option is split from its path at the first equals sign, so
// "--list=l=1.dat" gives "l=1.dat". A path option given twice is refused even when both values are
// the same, as with the two "a". A valid "-n" does not save a command line whose "--list" lacks a
// path. Asking for help still records the target given before it. "--lists" is not taken as
// "--list" with something added.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"Nothing", {}, Action::kRun, false, kNone, kNone, ""},
        ParseCase{"ShortBackup", {"-b"}, Action::kRun, true, kNone, kNone, ""},
        ParseCase{"LongBackup", {"--backup"}, Action::kRun, true, kNone, kNone, ""},
        ParseCase{"BackupInADryRun", {"-b", "-n"}, Action::kDryRun, true, kNone, kNone, ""},
        ParseCase{"PathsAsSeparateArguments",
                  {"--list", "lists/A.dat", "--target", "/tmp/games/Doom.Wad"},
                  Action::kRun,
                  false,
                  "lists/A.dat",
                  "/tmp/games/Doom.Wad",
                  ""},
        ParseCase{"PathsAfterEqualSigns",
                  {"--target=t.wad", "--list=l=1.dat"},
                  Action::kRun,
                  false,
                  "l=1.dat",
                  "t.wad",
                  ""},
        // The argument after the option is its path, whatever it looks like.
        ParseCase{"PathLikeAnOption", {"--list", "-n"}, Action::kRun, false, "-n", kNone, ""},
        ParseCase{"ListFromStandardInput", {"--list", "-"}, Action::kRun, false, "-", kNone, ""},
        ParseCase{"ListFromStandardInputAfterAnEqualSign",
                  {"--list=-"},
                  Action::kRun,
                  false,
                  "-",
                  kNone,
                  ""},
        ParseCase{"PathWithTheHelp",
                  {"--target", "t.wad", "--help"},
                  Action::kHelp,
                  false,
                  kNone,
                  "t.wad",
                  ""},
        ParseCase{"PathMissing",
                  {"-n", "--list"},
                  Action::kRefuse,
                  false,
                  kNone,
                  kNone,
                  "veldrim: --list needs a path (see veldrim --help)\n"},
        ParseCase{"PathEmpty",
                  {"--target="},
                  Action::kRefuse,
                  false,
                  kNone,
                  kNone,
                  "veldrim: --target needs a path (see veldrim --help)\n"},
        ParseCase{"PathGivenTwice",
                  {"--target", "a", "--target=a"},
                  Action::kRefuse,
                  false,
                  kNone,
                  kNone,
                  "veldrim: --target is given twice (see veldrim --help)\n"},
        ParseCase{"OptionThatTakesNoValue",
                  {"--dry-run=yes"},
                  Action::kRefuse,
                  false,
                  kNone,
                  kNone,
                  "veldrim: --dry-run takes no value (see veldrim --help)\n"},
        ParseCase{"OptionNameLonger",
                  {"--lists", "a"},
                  Action::kRefuse,
                  false,
                  kNone,
                  kNone,
                  "veldrim: unknown option '--lists' (see veldrim --help)\n"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Each kind of stray argument is answered with what is wrong with it.
TEST(RefusalTextTest, SaysWhatIsWrongWithTheArgument) {
  // A bundle gets the advice to split it only if its letters are all known: "-qv" does, while
  // "-qx" is an unknown option as a whole. For long options the name is judged before the value,
  // so "--frob=1" is unknown and quoted in full, but "--verbose=1" is told that it takes no value.
  // The equals sign alone is enough for that, as "--lf=" shows.
  const struct {
    std::string_view argument;
    std::string text;
  } cases[] = {
      {"-qv", "veldrim: short options are not bundled: write -q -v\n"},
      {"-nbh", "veldrim: short options are not bundled: write -n -b -h\n"},
      {"-qx", "veldrim: unknown option '-qx' (see veldrim --help)\n"},
      {"-x", "veldrim: unknown option '-x' (see veldrim --help)\n"},
      {"--frob", "veldrim: unknown option '--frob' (see veldrim --help)\n"},
      {"--frob=1", "veldrim: unknown option '--frob=1' (see veldrim --help)\n"},
      {"--verbose=1", "veldrim: --verbose takes no value (see veldrim --help)\n"},
      {"--lf=", "veldrim: --lf takes no value (see veldrim --help)\n"},
      {"-",
       "veldrim: unexpected argument '-' (to name the files, use --list and --target; see "
       "veldrim --help)\n"},
      {"white.dat",
       "veldrim: unexpected argument 'white.dat' (to name the files, use --list and "
       "--target; see veldrim --help)\n"},
  };
  for (const auto& test_case : cases) {
    // A valid option comes first, so the refusal also has to replace the dry run that "-n" asked
    // for.
    const std::vector<std::string_view> arguments = {"-n", test_case.argument};
    const CommandLine parsed = ParseCommandLine(arguments, false);
    EXPECT_EQ(parsed.action, CommandLine::Action::kRefuse) << test_case.argument;
    EXPECT_EQ(parsed.refusal, test_case.text);
  }
}

// -j takes a number of threads, 1 to 1024, after a space or (long form) an equals sign; anything
// else is refused, naming the option as written.
TEST(JobsOptionTest, TakesOneToTheMostAndRefusesTheRest) {
  // An empty refusal marks a row that must be accepted. Both ends of the range are tried from
  // either side: 1 and 1024 pass, 0 and 1025 do not. A plus sign is refused although "+4" could be
  // read as a number. "-j" and "--jobs" count as one option, so giving both is a repetition, and
  // the message names the later spelling.
  const struct {
    std::vector<std::string_view> arguments;
    std::optional<unsigned> jobs;
    std::string refusal;
  } cases[] = {
      {{"-n"}, std::nullopt, ""},
      {{"-j", "1"}, 1u, ""},
      {{"--jobs", "8"}, 8u, ""},
      {{"--jobs=1024"}, 1024u, ""},
      {{"-j", "0"},
       std::nullopt,
       "veldrim: -j needs a number of threads from 1 to 1024 (see veldrim --help)\n"},
      {{"--jobs=1025"},
       std::nullopt,
       "veldrim: --jobs needs a number of threads from 1 to 1024 (see veldrim --help)\n"},
      {{"--jobs=+4"},
       std::nullopt,
       "veldrim: --jobs needs a number of threads from 1 to 1024 (see veldrim --help)\n"},
      {{"--jobs="},
       std::nullopt,
       "veldrim: --jobs needs a number of threads from 1 to 1024 (see veldrim --help)\n"},
      {{"-j"},
       std::nullopt,
       "veldrim: -j needs a number of threads from 1 to 1024 (see veldrim --help)\n"},
      {{"-j", "4", "--jobs=2"},
       std::nullopt,
       "veldrim: --jobs is given twice (see veldrim --help)\n"},
  };
  for (const auto& test_case : cases) {
    const CommandLine parsed = ParseCommandLine(test_case.arguments, false);
    // Taking the last argument needs a row with at least one, so a row without arguments must not
    // be added here.
    const std::string shown = std::string(test_case.arguments.back());
    if (test_case.refusal.empty()) {
      EXPECT_NE(parsed.action, CommandLine::Action::kRefuse) << shown;
      // Without -j the value stays unset instead of becoming a default number, so the caller can
      // tell the two apart.
      EXPECT_EQ(parsed.jobs, test_case.jobs) << shown;
    } else {
      EXPECT_EQ(parsed.action, CommandLine::Action::kRefuse) << shown;
      EXPECT_EQ(parsed.refusal, test_case.refusal) << shown;
    }
  }
}

// The usage is read in a terminal of 80 columns.
TEST(UsageTextTest, FitsEightyColumns) {
  // The two forms differ in their text, so a line that fits in one may be too long in the other.
  for (const bool windows : {false, true}) {
    EXPECT_TRUE(testing::FitsEightyColumns(UsageText(windows))) << windows;
  }
}

TEST(UsageTextTest, NamesEveryOptionAndItsExitCodes) {
  for (const bool windows : {false, true}) {
    const std::string usage = UsageText(windows);
    // Each phrase must stand in the usage exactly as written, spaces included. Wrapping a line in
    // the middle of one, such as "waits for a key", makes the search fail even though the words
    // are still there.
    for (const char* text : {"-n, --dry-run",
                             "-q, --quiet",
                             "-v, --verbose",
                             "-b, --backup",
                             "--list PATH",
                             "--target PATH",
                             "--list=PATH",
                             "--target=PATH",
                             "--lf",
                             "-j, --jobs N",
                             "-h, --help",
                             "--explain",
                             "--version",
                             "2 for",
                             "65 for",
                             "80 when",
                             "81 when",
                             "read and not used: write 0",
                             "waits for a key",
                             "standard input is not a terminal never waits"}) {
      EXPECT_NE(usage.find(text), std::string::npos) << windows << ": " << text;
    }
  }
}

// Each build points to the README where its package puts it.
TEST(UsageTextTest, SaysWhereTheReadmeIs) {
  EXPECT_NE(UsageText(false).find("/usr/share/doc/veldrim/README.md.gz"), std::string::npos);
  EXPECT_NE(UsageText(true).find("README.txt beside the program"), std::string::npos);
  // The package path must not slip into the Windows text, where it would name no real place.
  EXPECT_EQ(UsageText(true).find("/usr/share"), std::string::npos);
}

// "-" after --list is standard input; a file named so is still reached by another spelling, and
// the target is never standard input.
TEST(ParseCommandLineTest, TakesADashAfterListForStandardInput) {
  // Only the exact path "-" counts: "./-" names a file, and "--" after --list is an ordinary path
  // too, not an end of the options. The last row has no arguments at all, so an unset list must
  // not read as standard input either.
  const struct {
    std::vector<std::string_view> arguments;
    bool list_from_standard_input;
  } cases[] = {{{"--list", "-"}, true},   {{"--list=-"}, true},       {{"--list", "./-"}, false},
               {{"--list", "--"}, false}, {{"--target", "-"}, false}, {{}, false}};
  for (const auto& test_case : cases) {
    const CommandLine parsed = ParseCommandLine(test_case.arguments, false);
    EXPECT_EQ(parsed.files.IsStandardInput(kListDosPath), test_case.list_from_standard_input)
        << ::testing::PrintToString(test_case.arguments);
    // Holds for each row, including the one where the target itself is "-".
    EXPECT_FALSE(parsed.files.IsStandardInput(kTargetDosPath));
  }
}

TEST(UsageTextTest, SaysThatADashReadsStandardInput) {
  for (const bool windows : {false, true}) {
    // Both phrases are searched for as unbroken text, so neither may be split across two lines.
    EXPECT_NE(UsageText(windows).find("(--list -: from standard input)"), std::string::npos);
    EXPECT_NE(UsageText(windows).find("nor does one with --list -"), std::string::npos);
  }
}

// Each option is taken beside every other.
TEST(ParseCommandLineTest, TakesEveryOptionTogether) {
  // Mixes both ways of giving a path, so "l.dat" has to be used up by --list before
  // "--target=t.wad" is read as an option.
  const std::vector<std::string_view> arguments = {"-q",    "--lf",          "-v", "-b", "--list",
                                                   "l.dat", "--target=t.wad"};
  const CommandLine parsed = ParseCommandLine(arguments, false);
  // None of these options asks for a dry run, so the action stays the one that an empty command
  // line gives.
  EXPECT_EQ(parsed.action, CommandLine::Action::kRun);
  // Quiet and verbose do not cancel each other in the parser; both flags come out set.
  EXPECT_TRUE(parsed.quiet);
  EXPECT_TRUE(parsed.verbose);
  EXPECT_TRUE(parsed.line_feeds_end_lines);
  EXPECT_TRUE(parsed.backup);
  // An unset path would not compare equal to the text, so this also checks that the path was
  // given.
  EXPECT_EQ(parsed.files.list, "l.dat");
  EXPECT_EQ(parsed.files.target, "t.wad");
  EXPECT_EQ(parsed.refusal, "");
}

// --explain is a dry run; with --lumps, which prints a table of its own, it is refused whichever
// comes first, and whether or not the other is known.
TEST(ParseCommandLineTest, TakesExplainAsADryRunAndRefusesItWithTheLumps) {
  const std::vector<std::string_view> explain = {"--explain", "-q"};
  const CommandLine parsed = ParseCommandLine(explain, false);
  EXPECT_EQ(parsed.action, CommandLine::Action::kDryRun);
  EXPECT_TRUE(parsed.explain);
  EXPECT_TRUE(parsed.quiet);
  // "-n" gives the same action as --explain, so only this flag tells the two apart.
  EXPECT_FALSE(ParseCommandLine(std::vector<std::string_view>{"-n"}, false).explain);
  // The vector type is spelled out for the elements because a range-based for cannot deduce it
  // from nested braces. In the second list "-n" stands between the two options, so they need not
  // be neighbours to clash.
  for (const std::vector<std::string_view>& both :
       {std::vector<std::string_view>{"--explain", "--lumps"},
        std::vector<std::string_view>{"--lumps", "-n", "--explain"}}) {
    const CommandLine refused = ParseCommandLine(both, false);
    EXPECT_EQ(refused.action, CommandLine::Action::kRefuse);
    // The wording is the same for both orders, with --explain named first even when --lumps was
    // written first.
    EXPECT_EQ(refused.refusal,
              "veldrim: --explain cannot be used with --lumps (see veldrim --help)\n");
  }
  EXPECT_EQ(ParseCommandLine(std::vector<std::string_view>{"--explain=yes"}, false).refusal,
            "veldrim: --explain takes no value (see veldrim --help)\n");
}

}  // namespace
}  // namespace veldrim
