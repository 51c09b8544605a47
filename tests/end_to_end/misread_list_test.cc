// A list whose numbers a line feed alone, a tab or a NUL would join is refused with exit code 65:
// a list in a regular file before anything is written, one read once at the field.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/progress_texts.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

const std::string kTarget = "abcdefghijklmnop";

RunOptions WithArguments(std::vector<std::string> arguments) {
  RunOptions options;
  options.arguments = std::move(arguments);
  return options;
}

// `count` records "1,0" CR LF to "8,0" CR LF and again, each of which would mark the target.
std::string CrLfRecords(int count) {
  std::string records;
  for (int record = 0; record < count; ++record) {
    records += std::to_string(record % 8 + 1) + ",0\r\n";
  }
  return records;
}

std::string Refusal(const std::string& where, const std::string& what) {
  return "veldrim: white.dat " + where + ": " + what + " into one number; ";
}

const std::string kLineFeedAdvice = "convert the line ends with sed 's/$/\\r/' or run with --lf\n";
const std::string kTabAdvice =
    "separate fields with commas or spaces (tr '\\t' ',' replaces the tabs)\n";
const std::string kNulAdvice =
    "remove the NUL bytes with tr -d '\\0' (save a UTF-16 list as ASCII)\n";

struct MisreadCase {
  const char* name;
  std::string list;
  std::vector<std::string> arguments;
  std::string standard_error;
};

void PrintTo(const MisreadCase& test, std::ostream* stream) { *stream << test.name; }

class MisreadListTest : public ::testing::TestWithParam<MisreadCase> {};

TEST_P(MisreadListTest, IsRefusedBeforeAnythingIsWritten) {
  const MisreadCase& test = GetParam();
  ScratchDirectory directory;
  directory.Write("white.dat", test.list);
  directory.Write("doom.wad", kTarget);
  const FileStamp before = StampOf(directory.PathOf("doom.wad"));

  const RunResult result = RunVeldrim(directory.path(), WithArguments(test.arguments));
  EXPECT_EQ(result.exit_code, 65);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, test.standard_error);
  ExpectUnchanged(before, directory.PathOf("doom.wad"));
  EXPECT_EQ(directory.Names(), (std::vector<std::string>{"doom.wad", "white.dat"}));
}

// The first field of a list that joins refuses it, wherever it stands: records before it that
// would mark the target mark nothing.
INSTANTIATE_TEST_SUITE_P(
    Lists, MisreadListTest,
    ::testing::Values(
        MisreadCase{"UnixLineEnds",
                    "1,0\n2,0\n3,0\n",
                    {},
                    Refusal("line 1, record 1, second value",
                            "a line feed without a carriage return joins \"0\" and \"2\"") +
                        kLineFeedAdvice},
        MisreadCase{"LineFeedAfterAThousandGoodRecords",
                    CrLfRecords(1000) + "5,0\n6,0\n",
                    {},
                    Refusal("line 1001, record 1001, second value",
                            "a line feed without a carriage return joins \"0\" and \"6\"") +
                        kLineFeedAdvice},
        MisreadCase{"LineFeedsInARow",
                    "1,0\n\n2,0\r\n",
                    {},
                    Refusal("line 1, record 1, second value",
                            "a line feed without a carriage return joins \"0\" and \"2\"") +
                        kLineFeedAdvice},
        // The line feed is the first byte of the second 512-byte block of the list.
        MisreadCase{"LineFeedAtABlockBoundary",
                    std::string(504, ' ') + "1,0\r\n3,0\n4,0\r\n",
                    {},
                    Refusal("line 2, record 2, second value",
                            "a line feed without a carriage return joins \"0\" and \"4\"") +
                        kLineFeedAdvice},
        MisreadCase{
            "Tab",
            "1,0\r\n10\t5,0\r\n",
            {},
            Refusal("line 2, record 2, position", "a tab joins \"10\" and \"5\"") + kTabAdvice},
        MisreadCase{
            "TabBeforeADecimalPoint",
            "1\t.5,0\r\n",
            {},
            Refusal("line 1, record 1, position", "a tab joins \"1\" and \".5\"") + kTabAdvice},
        MisreadCase{
            "Nul",
            std::string("1\0"
                        "2,0\r\n",
                        7),
            {},
            Refusal("line 1, record 1, position", "a NUL byte joins \"1\" and \"2\"") + kNulAdvice},
        MisreadCase{
            "Utf16List",
            std::string("1\0"
                        "2\0"
                        ",\0"
                        "0\0"
                        "\r\0"
                        "\n\0",
                        12),
            {},
            Refusal("line 1, record 1, position", "a NUL byte joins \"1\" and \"2\"") + kNulAdvice},
        // With --lf a line feed ends its line; tabs and NULs still join.
        MisreadCase{
            "TabWithLineFeedsAsLineEnds",
            "1,0\n2\t3,0\n",
            {"--lf"},
            Refusal("line 2, record 2, position", "a tab joins \"2\" and \"3\"") + kTabAdvice},
        MisreadCase{"NulWithLineFeedsAsLineEnds",
                    std::string("1,0\n2,3\0"
                                "4\n",
                                10),
                    {"--lf"},
                    Refusal("line 2, record 2, second value", "a NUL byte joins \"3\" and \"4\"") +
                        kNulAdvice},
        MisreadCase{"DryRun",
                    "1,0\n2,0\n",
                    {"--dry-run"},
                    Refusal("line 1, record 1, second value",
                            "a line feed without a carriage return joins \"0\" and \"2\"") +
                        kLineFeedAdvice},
        MisreadCase{
            "DryRunWithLineFeedsAsLineEnds",
            "1,0\n2\t3,0\n",
            {"-n", "--lf"},
            Refusal("line 2, record 2, position", "a tab joins \"2\" and \"3\"") + kTabAdvice}),
    [](const ::testing::TestParamInfo<MisreadCase>& info) { return info.param.name; });

TEST(MisreadListTest, RefusalCreatesNoTarget) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\n2,0\n");
  const RunResult result = RunVeldrim(directory.path());
  EXPECT_EQ(result.exit_code, 65);
  EXPECT_EQ(directory.Names(), (std::vector<std::string>{"white.dat"}));
}

// A list read once is refused at the field that joins: the marks before it stay, none after it
// is written, and the files are closed as at any end of a run.
TEST(MisreadListTest, FifoListIsRefusedAtTheField) {
  ScratchDirectory directory;
  const std::string list = directory.PathOf("white.dat");
  ASSERT_EQ(mkfifo(list.c_str(), 0644), 0);
  directory.Write("doom.wad", kTarget);

  RunResult result;
  std::thread run([&] { result = RunVeldrim(directory.path()); });
  const int writer = OpenFifoForWriting(list, std::chrono::seconds(20));
  const std::string records = "1,0\r\n2,0\r\n3\t4,0\r\n5,0\r\n";
  const bool written = writer >= 0 && write(writer, records.data(), records.size()) ==
                                          static_cast<ssize_t>(records.size());
  if (writer >= 0) close(writer);
  run.join();

  EXPECT_TRUE(written) << strerror(errno);
  EXPECT_EQ(result.exit_code, 65);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            Refusal("line 3, record 3, position", "a tab joins \"3\" and \"4\"") +
                kTabAdvice.substr(0, kTabAdvice.size() - 1) + MarkedUpToTheList(2) + "\n");
  EXPECT_EQ(directory.Read("doom.wad"), "\x04\x04" + kTarget.substr(2));
}

struct NotRefusedCase {
  const char* name;
  std::string list;
  std::vector<int> marked;  // the positions marked
};

void PrintTo(const NotRefusedCase& test, std::ostream* stream) { *stream << test.name; }

class NotRefusedTest : public ::testing::TestWithParam<NotRefusedCase> {};

// A line feed, a tab or a NUL that joins nothing leaves the list to be read as it always was,
// without a word on standard error.
TEST_P(NotRefusedTest, ReadsTheListAsItIs) {
  const NotRefusedCase& test = GetParam();
  ScratchDirectory directory;
  directory.Write("white.dat", test.list);
  directory.Write("doom.wad", kTarget);
  const RunResult result = RunVeldrim(directory.path());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
  std::string marked = kTarget;
  for (const int position : test.marked) marked[static_cast<size_t>(position - 1)] = '\x04';
  EXPECT_EQ(directory.Read("doom.wad"), marked);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NotRefusedTest,
    ::testing::Values(NotRefusedCase{"TrailingLineFeed", "1,0\n", {1}},
                      NotRefusedCase{"TabAfterTheLastNumber", "1,0\t\r\n2,0\r\n", {1, 2}},
                      NotRefusedCase{"TabBeforeAField", "\t3,0\r\n", {3}},
                      NotRefusedCase{"NulBeforeASeparator", std::string("4\0,0\r\n", 6), {4}},
                      NotRefusedCase{"NulAfterTheLastField", std::string("5,0\0", 4), {5}},
                      NotRefusedCase{"TabAfterAHexadecimalNumber", "&H6\t7,0\r\n", {6}},
                      NotRefusedCase{"TabAfterTheNumberEnds", "7-3\t4,0\r\n", {7}}),
    [](const ::testing::TestParamInfo<NotRefusedCase>& info) { return info.param.name; });

// On the console a refusal waits for no key: it is no error report.
TEST(MisreadListConsoleTest, RefusalShowsNoPrompt) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\n2,0\n");
  directory.Write("doom.wad", kTarget);
  TerminalRun run(directory.path());
  ASSERT_TRUE(run.started());
  const RunResult result = run.Finish();
  EXPECT_FALSE(result.timed_out) << "no key may be awaited";
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_code, 65);
  EXPECT_EQ(directory.Read("doom.wad"), kTarget);
}

// The tab makes the check run the program over the list first; that run's report of the overflow
// and its prompt are not shown, so the console gets the run's one report and one prompt.
TEST(MisreadListConsoleTest, CheckOfAListThatFailsShowsOneReport) {
  ScratchDirectory directory;
  directory.Write("white.dat", "\t1,0\r\n2,70000\r\n");
  directory.Write("doom.wad", kTarget);
  TerminalRun run(directory.path());
  ASSERT_TRUE(run.started());
  const std::string shown = run.ReadUntil(kExitPrompt);
  ASSERT_TRUE(shown.ends_with(kExitPrompt)) << ::testing::PrintToString(shown);
  EXPECT_TRUE(IsErrorReport(shown.substr(0, shown.size() - kExitPrompt.size()), "Overflow"));
  ASSERT_TRUE(run.WaitUntilWaitingForKey());
  run.Type("x");
  const RunResult result = run.Finish();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.standard_output, shown + "\r\n");
  EXPECT_EQ(result.exit_code, 6);
  EXPECT_EQ(directory.Read("doom.wad"), "\x04" + kTarget.substr(1));
}

}  // namespace
}  // namespace veldrim::end_to_end
