// A long run shows how far it has come on one line of the terminal, rewritten in place, and
// clears it before anything else is written there.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kRate = " marks/s";

// Feeds the FIFO `list` `records` records of "1,0", one every `pause`, then `last`, and closes it.
std::thread SlowWriter(const std::string& list, int records, milliseconds pause,
                       std::string last = "") {
  return std::thread([list, records, pause, last] {
    const int writer = OpenFifoForWriting(list, std::chrono::seconds(20));
    if (writer < 0) return;
    for (int record = 0; record < records; ++record) {
      std::this_thread::sleep_for(pause);
      if (write(writer, "1,0\r\n", 5) != 5) break;
    }
    if (!last.empty()) static_cast<void>(write(writer, last.data(), last.size()));
    close(writer);
  });
}

// The -v summary of `records` records of "1,0" over a target of 16 bytes.
std::string VerboseSummary(int records) {
  return "veldrim: " + std::to_string(records) + " records read; 1 mark changed a byte, " +
         std::to_string(records - 1) +
         " found 04h there already,\n  0 lay past the end; doom.wad kept its length\n";
}

// A directory with a FIFO for its list and a target of 16 bytes.
struct FifoDirectory {
  FifoDirectory() {
    EXPECT_EQ(mkfifo(list.c_str(), 0644), 0);
    directory.Write("doom.wad", std::string(16, 'a'));
  }

  ScratchDirectory directory;
  const std::string list = directory.PathOf("white.dat");
};

// What the terminal shows after the last progress line: that line, each of its characters
// blanked, and the cursor back at the line's start; empty where no line was shown.
std::string AfterTheLastLine(const std::string& output, std::string* cleared) {
  const size_t rate = output.rfind(kRate);
  if (rate == std::string::npos) return "";
  const size_t start = output.rfind('\r', rate);
  const size_t end = output.find('\r', rate);
  if (start == std::string::npos || end == std::string::npos) return "";
  const size_t width = end - start - 1;
  *cleared = output.substr(end, width + 2);
  EXPECT_EQ(*cleared, "\r" + std::string(width, ' ') + "\r") << output;
  return output.substr(end + width + 2);
}

TEST(ProgressTest, ASlowFifoListShowsItsRecordsAndClearsTheLineBeforeTheSummary) {
  FifoDirectory fifo;
  TerminalRun run(fifo.directory.path(), TerminalRun::Redirect::kStandardErrorOnTheTerminal, "",
                  false, {}, {"-v"});
  ASSERT_TRUE(run.started());
  std::thread writer = SlowWriter(fifo.list, 30, milliseconds(60));
  const RunResult result = run.Finish(std::chrono::seconds(30));
  writer.join();

  EXPECT_EQ(result.exit_code, 0);
  const std::string& output = result.standard_output;
  EXPECT_NE(output.find("\rveldrim: "), std::string::npos) << output;
  EXPECT_EQ(output.find(" of about "), std::string::npos) << "a FIFO has no length: " << output;
  std::string cleared;
  EXPECT_EQ(AfterTheLastLine(output, &cleared), VerboseSummary(30)) << output;
}

TEST(ProgressTest, TheLineIsClearedBeforeADiagnosticAndTheReport) {
  FifoDirectory fifo;
  TerminalRun run(fifo.directory.path(), TerminalRun::Redirect::kStandardErrorOnTheTerminal);
  ASSERT_TRUE(run.started());
  std::thread writer = SlowWriter(fifo.list, 25, milliseconds(60), "0,0\r\n");
  ASSERT_TRUE(run.WaitUntilWaitingForKey(std::chrono::seconds(30)));
  run.Type("x");
  const RunResult result = run.Finish();
  writer.join();

  EXPECT_NE(result.exit_code, 0);
  std::string cleared;
  const std::string after = AfterTheLastLine(result.standard_output, &cleared);
  EXPECT_TRUE(after.starts_with("veldrim: ")) << result.standard_output;
  EXPECT_NE(after.find(kExitPrompt), std::string::npos) << after;
}

struct NoLineCase {
  const char* name;
  std::vector<std::string> arguments;
  int slow_records;  // records fed over more than a second; none: a short list in a file
};

void PrintTo(const NoLineCase& test, std::ostream* stream) { *stream << test.name; }

class NoProgressLineTest : public ::testing::TestWithParam<NoLineCase> {};

TEST_P(NoProgressLineTest, ShowsNoLine) {
  const NoLineCase& test = GetParam();
  FifoDirectory fifo;
  if (test.slow_records == 0) {
    ASSERT_EQ(unlink(fifo.list.c_str()), 0);
    fifo.directory.Write("white.dat", "2,0\r\n5,0\r\n");
  }
  TerminalRun run(fifo.directory.path(), TerminalRun::Redirect::kStandardErrorOnTheTerminal, "",
                  false, {}, test.arguments);
  ASSERT_TRUE(run.started());
  std::thread writer;
  if (test.slow_records > 0) writer = SlowWriter(fifo.list, test.slow_records, milliseconds(60));
  const RunResult result = run.Finish(std::chrono::seconds(30));
  if (writer.joinable()) writer.join();

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output.find(kRate), std::string::npos) << result.standard_output;
}

INSTANTIATE_TEST_SUITE_P(Runs, NoProgressLineTest,
                         ::testing::Values(NoLineCase{"ShortRun", {}, 0},
                                           NoLineCase{"ShortDryRun", {"-n"}, 0},
                                           NoLineCase{"Quiet", {"-q"}, 25}),
                         [](const ::testing::TestParamInfo<NoLineCase>& info) {
                           return info.param.name;
                         });

TEST(ProgressTest, StandardErrorNotATerminalShowsNoLine) {
  FifoDirectory fifo;
  std::thread writer = SlowWriter(fifo.list, 25, milliseconds(60));
  RunOptions options;
  options.arguments = {"-v"};
  const RunResult result = RunVeldrim(fifo.directory.path(), options);
  writer.join();

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_error, VerboseSummary(25));
}

}  // namespace
}  // namespace veldrim::end_to_end
