// A standard output that cannot be written: the program's own texts (the usage, the version, a dry
// run's summary) fail as other tools fail, while a run's report keeps its rules.

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "end_to_end/progress_texts.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

constexpr char kFullDevice[] = "/dev/full";
// Standard error is compared whole, so the prefix and the closing newline are part of the
// expectation.
constexpr char kNoSpace[] = "veldrim: write error: No space left on device\n";

struct WriteErrorCase {
  const char* name;
  std::vector<std::string> arguments;
  // Without a value no white.dat is written, and a run that needs it ends with 53.
  std::optional<std::string> list;
  bool pipe_closed;  // else standard output is /dev/full
  std::string standard_error;
  int exit_code;
  std::string target_after = "abc";
};

// GoogleTest finds this overload by argument-dependent lookup and shows the name in a failure;
// without it the parameter would be printed as raw bytes.
void PrintTo(const WriteErrorCase& test, std::ostream* stream) { *stream << test.name; }

class WriteErrorTest : public ::testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteErrorTest, EndsAsItShould) {
  const WriteErrorCase& test = GetParam();
  // A trial open only: the program is given the path, not this descriptor. Where the device is
  // missing, GTEST_SKIP returns from the test before a directory is made or a program started.
  const int full = open(kFullDevice, O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  close(full);
  ScratchDirectory directory;
  if (test.list) directory.Write("white.dat", *test.list);
  directory.Write("doom.wad", "abc");
  RunOptions options;
  options.arguments = test.arguments;
  // Each case takes exactly one of these two outputs, so standard output is unwritable in all of
  // them, even those that expect exit code 0.
  if (test.pipe_closed) {
    options.standard_output_closed = true;
  } else {
    options.standard_output_file = kFullDevice;
  }

  const RunResult result = RunVeldrim(directory.path(), options);
  // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. Zero
  // here shows that the program ended by itself, with its message and exit code.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.standard_error, test.standard_error);
  EXPECT_EQ(result.exit_code, test.exit_code);
  // Only a real run with a list changes the target: "2,0" turns the second byte of "abc" into
  // 0x04, as positions start at 1. The literal is split because "\x04c" would be read as one hex
  // escape that swallows the "c".
  EXPECT_EQ(directory.Read("doom.wad"), test.arguments.empty() && test.list ? "a\x04"
                                                                              "c"
                                                                            : "abc");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteErrorTest,
    ::testing::Values(
        WriteErrorCase{"Version", {"--version"}, std::nullopt, false, kNoSpace, 1},
        WriteErrorCase{"Usage", {"--help"}, std::nullopt, false, kNoSpace, 1},
        WriteErrorCase{"DryRunSummary", {"--dry-run"}, "2,0\r\n", false, kNoSpace, 1},
        WriteErrorCase{"VersionIntoAPipeWithoutReader",
                       {"--version"},
                       std::nullopt,
                       true,
                       "veldrim: write error: Broken pipe\n",
                       1},
        // Nothing to write: the run succeeds.
        WriteErrorCase{"Run",
                       {},
                       "2,0\r\n",
                       false,
                       "",
                       0,
                       "a\x04"
                       "c"},
        // The report is written a character at a time, whatever becomes of each.
        WriteErrorCase{"FailedRun",
                       {},
                       std::nullopt,
                       false,
                       "veldrim: white.dat: No such file or directory\n",
                       53},
        WriteErrorCase{"FailedDryRun",
                       {"--dry-run"},
                       "0,0\r\n",
                       false,
                       "veldrim: white.dat line 1, record 1: position \"0\" is not a byte "
                       "position (positions start at 1)" +
                           kNoByteMarked + "\n",
                       63},
        // A refusal goes to standard error, which can be written.
        WriteErrorCase{"RefusedArgument",
                       {"somefile"},
                       std::nullopt,
                       false,
                       "veldrim: unexpected argument 'somefile' (to name the files, use --list and "
                       "--target; see veldrim --help)\n",
                       2}),
    [](const ::testing::TestParamInfo<WriteErrorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace veldrim::end_to_end
