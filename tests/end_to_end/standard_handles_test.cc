// A run started without some of its standard descriptors: no file of the run may take their
// place, so the report can never land in the target.

#include <unistd.h>

#include <string>
#include <vector>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

struct ClosedCase {
  const char* description;
  std::vector<int> closed;
  bool report_visible;  // standard output is still the pipe this test reads
};

void PrintTo(const ClosedCase& test, std::ostream* stream) { *stream << test.description; }

class ClosedStandardHandlesTest : public ::testing::TestWithParam<ClosedCase> {};

// The second record fails after the first has been marked, so a report is written while both
// files are open.
TEST_P(ClosedStandardHandlesTest, TargetKeepsItsBytesAndTheMarksOnly) {
  ScratchDirectory directory;
  directory.Write("white.dat", "2,0\r\n0,0\r\n");
  directory.Write("doom.wad", std::string(80, 'A'));
  RunOptions options;
  options.closed_descriptors = GetParam().closed;

  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 63);
  std::string expected(80, 'A');
  expected[1] = '\x04';
  EXPECT_EQ(directory.Read("doom.wad"), expected);
  EXPECT_EQ(directory.Read("white.dat"), "2,0\r\n0,0\r\n");
  if (GetParam().report_visible) {
    EXPECT_TRUE(IsErrorReport(result.standard_output, "Bad record number"));
  } else {
    EXPECT_EQ(result.standard_output, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Closed, ClosedStandardHandlesTest,
    ::testing::Values(ClosedCase{"InputAndOutput", {STDIN_FILENO, STDOUT_FILENO}, false},
                      ClosedCase{"OutputOnly", {STDOUT_FILENO}, false},
                      ClosedCase{"InputOnly", {STDIN_FILENO}, true},
                      ClosedCase{"All", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, false}),
    [](const ::testing::TestParamInfo<ClosedCase>& info) { return info.param.description; });

}  // namespace
}  // namespace veldrim::end_to_end
