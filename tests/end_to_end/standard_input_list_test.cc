// A list read from standard input (--list -): a regular file as that file, a pipe as it comes, a
// terminal with no key awaited after a failure.

#include <string>

#include "end_to_end/progress_texts.h"
#include "end_to_end/run_veldrim.h"
#include "end_to_end/standard_input_cases.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

using testing::StandardInputCase;

testing::NamedContents ContentsOf(const ScratchDirectory& directory) {
  testing::NamedContents contents;
  for (const std::string& name : directory.Names())
    contents.emplace_back(name, directory.Read(name));
  return contents;
}

class StandardInputListTest : public ::testing::TestWithParam<StandardInputCase> {};

TEST_P(StandardInputListTest, ReadsTheListFromStandardInput) {
  const StandardInputCase& test_case = GetParam();
  ScratchDirectory directory;
  for (const auto& [name, contents] : test_case.before) directory.Write(name, contents);
  RunOptions options;
  options.arguments = test_case.arguments;
  if (test_case.input_file.empty()) {
    options.standard_input_bytes = test_case.piped;
  } else {
    options.standard_input_file = directory.PathOf(test_case.input_file);
  }

  const RunResult result = RunVeldrim(directory.path(), options);

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.standard_output, test_case.standard_output);
  EXPECT_EQ(result.exit_code, test_case.exit_code);
  EXPECT_EQ(ContentsOf(directory), test_case.after);
  testing::ExpectStandardInputDiagnostic(test_case, result.standard_error);
}

INSTANTIATE_TEST_SUITE_P(Table, StandardInputListTest,
                         ::testing::ValuesIn(testing::StandardInputCases()),
                         [](const ::testing::TestParamInfo<StandardInputCase>& info) {
                           return std::string(info.param.name);
                         });

// The advice of this host in full: standard input has no name for sed -i to edit.
TEST(StandardInputListTest, NamesStandardInputWithThisHostsAdvice) {
  const struct {
    const char* list;
    std::string standard_error;
  } cases[] = {
      {"2,0\n3,0\r\n",
       "veldrim: standard input line 1, record 1, second value: a line feed without a carriage "
       "return joins \"0\" and \"3\" into one number; convert the line ends with sed 's/$/\\r/' or "
       "run with --lf\n"},
      {"\xEF\xBB\xBF"
       "2,0\r\n",
       "veldrim: warning: standard input starts with a UTF-8 byte-order mark, which is read as "
       "part of the first field; pipe the list through sed '1s/^\\xEF\\xBB\\xBF//' first\n"
       "veldrim: standard input line 1, record 1: position \"\\xEF\\xBB\\xBF2\" is not a byte "
       "position (positions start at 1)" +
           kNoByteMarked + "\n"},
  };
  for (const auto& test_case : cases) {
    ScratchDirectory directory;
    directory.Write("doom.wad", "abc");
    directory.Write("list.dat", test_case.list);
    RunOptions options;
    options.arguments = {"--list", "-"};
    options.standard_input_file = directory.PathOf("list.dat");
    const RunResult result = RunVeldrim(directory.path(), options);
    EXPECT_EQ(result.standard_error, test_case.standard_error);
    EXPECT_EQ(directory.Read("doom.wad"), "abc");
  }
}

// The list typed at the terminal ends with Ctrl-D; the failed run then ends without a prompt, as
// no key there could be told from the list.
TEST(StandardInputListTest, ListTypedAtTheTerminalWaitsForNoKey) {
  ScratchDirectory directory;
  directory.Write("doom.wad", "abc");
  TerminalRun run(directory.path(), TerminalRun::Redirect::kNone, "", false, {}, {"--list", "-"});
  ASSERT_TRUE(run.started());
  // Ctrl-D hands over the line typed so far; at the start of a line it ends the input.
  run.Type("0,0\x04");
  run.Type("\x04");

  const RunResult result = run.Finish(std::chrono::seconds(10));

  EXPECT_FALSE(result.timed_out) << "no key may be awaited";
  EXPECT_EQ(result.standard_output.find(kExitPrompt), std::string::npos)
      << ::testing::PrintToString(result.standard_output);
  EXPECT_TRUE(IsErrorReport(result.standard_output.substr(result.standard_output.find("\r\n")),
                            "Bad record number"))
      << ::testing::PrintToString(result.standard_output);
  EXPECT_EQ(result.standard_error,
            "veldrim: standard input line 1, record 1: position \"0\" is not a byte position "
            "(positions start at 1)" +
                kNoByteMarked + "\n");
  EXPECT_EQ(result.exit_code, 63);
  EXPECT_EQ(directory.Read("doom.wad"), "abc");
}

}  // namespace
}  // namespace veldrim::end_to_end
