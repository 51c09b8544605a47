// The exit prompt of veldrim.exe on a real console: one without a window, which the test attaches
// to, so that it can type keys and read the screen.
#include <windows.h>

#include <string>

#include "gtest/gtest.h"
#include "windows/attached_console.h"
#include "windows/run_windows_program.h"

namespace veldrim::windows_tests {
namespace {

constexpr int kPolls = 3000;
constexpr DWORD kPollPause = 10;
constexpr DWORD kRunLimit = 30000;

TEST(ConsolePromptTest, ReportThenPromptThenOneFreshKeyAndTheModeComesBack) {
  TemporaryDirectory directory;  // no white.dat: "File not found"
  const AttachedConsole console(directory.path());
  ASSERT_TRUE(console.attached());
  DWORD mode_before = 0;
  ASSERT_TRUE(GetConsoleMode(console.input(), &mode_before));
  // Typed before the run starts, so discarded by the prompt.
  ASSERT_TRUE(console.Type(L'e', 'E', 0, 3));
  console.Go();

  bool waiting = false;
  for (int poll = 0; poll < kPolls && !waiting && !console.Ended(); ++poll) {
    DWORD mode = 0;
    waiting = console.ScreenText().find("Hit any key to return to system") != std::string::npos &&
              GetConsoleMode(console.input(), &mode) && (mode & ENABLE_LINE_INPUT) == 0;
    if (!waiting) Sleep(kPollPause);
  }
  ASSERT_FALSE(console.Ended()) << "ended without a fresh key:\n" << console.ScreenText();
  ASSERT_TRUE(waiting) << console.ScreenText();
  EXPECT_EQ(console.PendingEvents(), 0U) << "the keys typed before the prompt are discarded";

  // A key press without its release: a key read by mistake earlier would leave this one pending.
  ASSERT_TRUE(console.Type(L' ', VK_SPACE));
  EXPECT_EQ(console.WaitForExit(kRunLimit), std::optional<DWORD>(53));
  EXPECT_EQ(console.PendingEvents(), 0U) << "the key typed at the prompt is the one read";
  DWORD mode_after = 0;
  ASSERT_TRUE(GetConsoleMode(console.input(), &mode_after));
  EXPECT_EQ(mode_after, mode_before);
  const std::string screen = console.ScreenText();
  EXPECT_NE(screen.find("\nFile not found in module VELDRIM  at address 1B4F:0034\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("\n\nHit any key to return to system\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("veldrim: white.dat: "), std::string::npos)
      << "the diagnostic on the console too:\n"
      << screen;
}

// A dry run changes nothing: its report is the run's, without the prompt and without the wait.
TEST(ConsolePromptTest, FailedDryRunReportsAndAwaitsNoKey) {
  TemporaryDirectory directory;  // no white.dat: "File not found"
  const AttachedConsole console(directory.path(), {L"--dry-run"});
  ASSERT_TRUE(console.attached());
  console.Go();
  EXPECT_EQ(console.WaitForExit(kRunLimit), std::optional<DWORD>(53)) << console.ScreenText();
  const std::string screen = console.ScreenText();
  EXPECT_NE(screen.find("\nFile not found in module VELDRIM  at address 1B4F:0034\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Hit any key"), std::string::npos) << screen;
}

// A target that keeps its length: no notice either.
TEST(ConsolePromptTest, SuccessfulRunShowsNothingAndAwaitsNoKey) {
  TemporaryDirectory directory;
  directory.Write(L"white.dat", "1,0\r\n");
  directory.Write(L"doom.wad", "abc");
  const AttachedConsole console(directory.path());
  ASSERT_TRUE(console.attached());
  console.Go();
  EXPECT_EQ(console.WaitForExit(kRunLimit), std::optional<DWORD>(0)) << console.ScreenText();
  EXPECT_EQ(console.ScreenText().find_first_not_of('\n'), std::string::npos)
      << "nothing on the screen:\n"
      << console.ScreenText();
  EXPECT_EQ(directory.Read(L"doom.wad"),
            "\x04"
            "bc");
}

}  // namespace
}  // namespace veldrim::windows_tests
