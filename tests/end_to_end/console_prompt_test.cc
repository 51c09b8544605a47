// The exit prompt: shown only when standard input and standard output are both the console.

#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/progress_texts.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

using std::chrono::milliseconds;

TEST(ConsolePromptTest, FailedRunOnTheConsoleWaitsForOneKeyAndRestoresTheTerminal) {
  ScratchDirectory directory;
  TerminalRun run(directory.path());
  ASSERT_TRUE(run.started());

  const std::string shown = run.ReadUntil(kExitPrompt);
  ASSERT_TRUE(shown.ends_with(kExitPrompt)) << ::testing::PrintToString(shown);
  EXPECT_TRUE(IsErrorReport(shown.substr(0, shown.size() - kExitPrompt.size()), "File not found"));
  ASSERT_TRUE(run.WaitUntilWaitingForKey()) << "the program ended without waiting for a key";
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(run.Running()) << "the program must wait for the key";

  run.Type("x");
  const RunResult result = run.Finish();
  EXPECT_FALSE(result.timed_out) << "one key must end the wait";
  EXPECT_EQ(result.standard_output, shown + "\r\n") << "the key is not echoed";
  EXPECT_EQ(result.standard_error, "veldrim: white.dat: No such file or directory\n");
  EXPECT_EQ(result.exit_code, 53);
  const std::optional<termios> after = run.CurrentSettings();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(SameSettings(run.settings_before(), *after));
  EXPECT_TRUE(directory.Names().empty());
}

TEST(ConsolePromptTest, SuccessfulRunOnTheConsoleShowsNoPrompt) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\r\n");
  TerminalRun run(directory.path());
  ASSERT_TRUE(run.started());
  const RunResult result = run.Finish();
  EXPECT_FALSE(result.timed_out) << "no key may be awaited";
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(directory.Read("doom.wad"), "\x04");
}

// A dry run changes nothing, so nothing is kept on the screen for the user to read before going
// back: the report is the run's, without the prompt and without the wait.
TEST(ConsolePromptTest, FailedDryRunOnTheConsoleReportsWithoutPromptOrWait) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\r\n0,0\r\n");
  directory.Write("doom.wad", "abc");
  TerminalRun run(directory.path(), TerminalRun::Redirect::kNone, "", false, {}, {"-n"});
  ASSERT_TRUE(run.started());
  const RunResult result = run.Finish();
  EXPECT_FALSE(result.timed_out) << "no key may be awaited";
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Bad record number"))
      << ::testing::PrintToString(result.standard_output);
  EXPECT_EQ(result.standard_error,
            "veldrim: white.dat line 2, record 2: position \"0\" is not a byte position "
            "(positions start at 1)" +
                kNoByteMarked + "\n");
  EXPECT_EQ(result.exit_code, 63);
  const std::optional<termios> after = run.CurrentSettings();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(SameSettings(run.settings_before(), *after));
  EXPECT_EQ(directory.Read("doom.wad"), "abc");
}

// Whatever came with the key (the rest of an arrow key's escape sequence) must not reach the
// program that reads the terminal next.
TEST(ConsolePromptTest, BytesThatComeWithTheKeyAreDiscarded) {
  ScratchDirectory directory;
  TerminalRun run(directory.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitUntilWaitingForKey());
  run.Type("\x1b[A");
  const RunResult result = run.Finish();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 53);
  EXPECT_EQ(run.PendingInput(), "");
}

struct SignalCase {
  const char* description;
  int signal_number;
};

void PrintTo(const SignalCase& test, std::ostream* stream) { *stream << test.description; }

class SignalAtThePromptTest : public ::testing::TestWithParam<SignalCase> {};

// As `timeout` or a closed terminal would end it: the terminal must be as it was.
TEST_P(SignalAtThePromptTest, RestoresTheTerminalAndEndsByTheSignal) {
  ScratchDirectory directory;
  TerminalRun run(directory.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitUntilWaitingForKey());
  run.Signal(GetParam().signal_number);
  const RunResult result = run.Finish();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, GetParam().signal_number);
  const std::optional<termios> after = run.CurrentSettings();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(SameSettings(run.settings_before(), *after));
}

// Every signal whose default action ends the process, with a core or without.
INSTANTIATE_TEST_SUITE_P(
    Ending, SignalAtThePromptTest,
    ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                      SignalCase{"HangUp", SIGHUP}, SignalCase{"Quit", SIGQUIT},
                      SignalCase{"UserSignal1", SIGUSR1}, SignalCase{"UserSignal2", SIGUSR2},
                      SignalCase{"Alarm", SIGALRM}, SignalCase{"VirtualAlarm", SIGVTALRM},
                      SignalCase{"ProfilingTimer", SIGPROF},
                      SignalCase{"ProcessorTimeLimit", SIGXCPU},
                      SignalCase{"InputOutputPossible", SIGIO}, SignalCase{"BadSystemCall", SIGSYS},
                      SignalCase{"Trap", SIGTRAP}, SignalCase{"Abort", SIGABRT},
                      SignalCase{"SegmentationFault", SIGSEGV}, SignalCase{"BusError", SIGBUS},
                      SignalCase{"IllegalInstruction", SIGILL},
                      SignalCase{"FloatingPointException", SIGFPE},
                      SignalCase{"StackFault", SIGSTKFLT}, SignalCase{"PowerFailure", SIGPWR},
                      SignalCase{"FirstRealTime", SIGRTMIN}, SignalCase{"LastRealTime", SIGRTMAX}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.description; });

struct IgnoredCase {
  const char* description;
  int signal_number;
  bool started_ignoring;  // else the program ignores it of its own accord
};

void PrintTo(const IgnoredCase& test, std::ostream* stream) { *stream << test.description; }

class IgnoredSignalAtThePromptTest : public ::testing::TestWithParam<IgnoredCase> {};

// A signal that the process ignores changes nothing: the wait goes on in the quiet mode, and the
// key ends it as always. The signal is pending before the key arrives, so it would be delivered
// before the wait could end.
TEST_P(IgnoredSignalAtThePromptTest, LeavesTheWaitAsItIs) {
  ScratchDirectory directory;
  std::vector<int> ignored;
  if (GetParam().started_ignoring) ignored.push_back(GetParam().signal_number);
  TerminalRun run(directory.path(), TerminalRun::Redirect::kNone, "", false, ignored);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitUntilWaitingForKey());
  run.Signal(GetParam().signal_number);
  run.Type("x");
  const RunResult result = run.Finish();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_code, 53);
  const std::optional<termios> after = run.CurrentSettings();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(SameSettings(run.settings_before(), *after));
}

// A broken pipe and a file size limit reach the run as failed writes, so the program ignores
// their signals all along; nothing at the prompt can raise them.
INSTANTIATE_TEST_SUITE_P(Ignored, IgnoredSignalAtThePromptTest,
                         ::testing::Values(IgnoredCase{"HangUpUnderNohup", SIGHUP, true},
                                           IgnoredCase{"UserSignalStartedIgnored", SIGUSR1, true},
                                           IgnoredCase{"BrokenPipe", SIGPIPE, false},
                                           IgnoredCase{"FileSizeLimit", SIGXFSZ, false}),
                         [](const ::testing::TestParamInfo<IgnoredCase>& info) {
                           return info.param.description;
                         });

// Stopped at the prompt, the shell gets its terminal back as it was; continued, the wait goes on.
TEST(ConsolePromptTest, StopRestoresTheTerminalAndContinueWaitsAgain) {
  ScratchDirectory directory;
  TerminalRun run(directory.path(), TerminalRun::Redirect::kNone, "", true);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitUntilWaitingForKey());
  run.Signal(SIGTSTP);
  ASSERT_TRUE(run.WaitUntilStopped()) << "the program did not stop";
  const std::optional<termios> stopped = run.CurrentSettings();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_TRUE(SameSettings(run.settings_before(), *stopped));

  run.Signal(SIGCONT);
  ASSERT_TRUE(run.WaitUntilWaitingForKey()) << "the quiet mode did not come back";
  run.Type("x");
  const RunResult result = run.Finish();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 53);
  const std::optional<termios> after = run.CurrentSettings();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(SameSettings(run.settings_before(), *after));
}

struct RedirectCase {
  const char* description;
  TerminalRun::Redirect redirect;
};

void PrintTo(const RedirectCase& test, std::ostream* stream) { *stream << test.description; }

class RedirectedConsoleTest : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectedConsoleTest, ReportWithoutPromptAndWithoutWait) {
  ScratchDirectory directory;
  ScratchDirectory elsewhere;  // keeps the redirection out of the program's directory
  const std::string redirect_file = elsewhere.PathOf("redirected");
  elsewhere.Write("redirected", "x");
  TerminalRun run(directory.path(), GetParam().redirect, redirect_file);
  ASSERT_TRUE(run.started());

  const RunResult result = run.Finish();
  EXPECT_FALSE(result.timed_out) << "no key may be awaited";
  EXPECT_EQ(result.exit_code, 53);
  EXPECT_EQ(result.standard_error, "veldrim: white.dat: No such file or directory\n");
  const std::string report = GetParam().redirect == TerminalRun::Redirect::kStandardOutputToFile
                                 ? elsewhere.Read("redirected")
                                 : result.standard_output;
  EXPECT_TRUE(IsErrorReport(report, "File not found"));
  if (GetParam().redirect == TerminalRun::Redirect::kStandardOutputToFile) {
    EXPECT_EQ(result.standard_output, "") << "nothing on the terminal";
  }
  const std::optional<termios> after = run.CurrentSettings();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(SameSettings(run.settings_before(), *after));
}

INSTANTIATE_TEST_SUITE_P(
    EitherSide, RedirectedConsoleTest,
    ::testing::Values(RedirectCase{"OutputToAFile", TerminalRun::Redirect::kStandardOutputToFile},
                      RedirectCase{"InputFromAFile",
                                   TerminalRun::Redirect::kStandardInputFromFile}),
    [](const ::testing::TestParamInfo<RedirectCase>& info) { return info.param.description; });

}  // namespace
}  // namespace veldrim::end_to_end
