// The runs that every host makes alike, on real files here.

#include <string>

#include "end_to_end/explain_cases.h"
#include "end_to_end/run_veldrim.h"
#include "end_to_end/shared_run_cases.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

using testing::SharedRunCase;

// Runs the program once for each table case in a scratch directory of its own, then compares its
// output, exit code, diagnostics and the files it leaves. The files are read back as pairs of name
// and contents, so a stray or missing file fails a case as a wrong byte does.
testing::NamedContents ContentsOf(const ScratchDirectory& directory) {
  testing::NamedContents contents;
  for (const std::string& name : directory.Names())
    contents.emplace_back(name, directory.Read(name));
  return contents;
}

class SharedRunTest : public ::testing::TestWithParam<SharedRunCase> {};

TEST_P(SharedRunTest, MarksReportsAndExits) {
  const SharedRunCase& test_case = GetParam();
  ScratchDirectory directory;
  for (const auto& [name, contents] : test_case.before) directory.Write(name, contents);
  RunOptions options;
  options.arguments = test_case.arguments;

  const RunResult result = RunVeldrim(directory.path(), options);

  // None of these checks stops the test, so a run that timed out still shows what it wrote.
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.standard_output, test_case.standard_output);
  EXPECT_EQ(result.exit_code, test_case.exit_code);
  // Order counts here: `after` must list the files as Names() returns them, unchanged ones
  // included.
  EXPECT_EQ(ContentsOf(directory), test_case.after);
  testing::ExpectDiagnostic(test_case, result.standard_error);
}

INSTANTIATE_TEST_SUITE_P(Table, SharedRunTest, ::testing::ValuesIn(testing::SharedRunCases()),
                         [](const ::testing::TestParamInfo<SharedRunCase>& info) {
                           return std::string(info.param.name);
                         });

// The prefix keeps these tests apart from those of Table, so a case name need only be unique
// within its own table.
INSTANTIATE_TEST_SUITE_P(Explain, SharedRunTest, ::testing::ValuesIn(testing::ExplainRunCases()),
                         [](const ::testing::TestParamInfo<SharedRunCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace veldrim::end_to_end
