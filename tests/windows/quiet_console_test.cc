// The key wait on a real console (one without a window, attached for the test): the mode while it
// waits, the keys it takes and discards, and the mode put back, also by the control handler.
#include "hosts/windows/quiet_console.h"

#include <thread>

#include "gtest/gtest.h"
#include "windows/attached_console.h"

namespace veldrim {
namespace {

using windows_tests::AttachedConsole;

constexpr DWORD kQuietModeBits = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
constexpr int kPolls = 3000;
constexpr DWORD kPollPause = 10;

DWORD ModeOf(HANDLE input) {
  DWORD mode = 0;
  EXPECT_TRUE(GetConsoleMode(input, &mode));
  return mode;
}

TEST(QuietConsoleTest, TurnsLineInputEchoAndCtrlCOffWhileItLives) {
  const AttachedConsole console;
  ASSERT_TRUE(console.attached());
  const DWORD before = ModeOf(console.input());
  ASSERT_EQ(before & kQuietModeBits, kQuietModeBits) << "a console starts with all three";
  {
    const QuietConsole quiet(console.input(), before);
    EXPECT_EQ(ModeOf(console.input()), before & ~kQuietModeBits);
  }
  EXPECT_EQ(ModeOf(console.input()), before);
}

// Ctrl-Break during the wait: the handler puts the mode back and lets the next handler end the
// process. Wine cannot raise the event (GenerateConsoleCtrlEvent fails there), so the handler
// is called as Windows would call it.
TEST(QuietConsoleTest, ControlHandlerRestoresTheModeAndPassesTheEventOn) {
  const AttachedConsole console;
  ASSERT_TRUE(console.attached());
  const DWORD before = ModeOf(console.input());
  const QuietConsole quiet(console.input(), before);
  ASSERT_NE(ModeOf(console.input()), before);
  EXPECT_FALSE(RestoreConsoleOnControl(CTRL_BREAK_EVENT));
  EXPECT_EQ(ModeOf(console.input()), before);
  // Once put back, the mode is left alone: a user's later change stays.
  ASSERT_TRUE(SetConsoleMode(console.input(), before & ~ENABLE_ECHO_INPUT));
  EXPECT_FALSE(RestoreConsoleOnControl(CTRL_C_EVENT));
  EXPECT_EQ(ModeOf(console.input()), before & ~ENABLE_ECHO_INPUT);
  ASSERT_TRUE(SetConsoleMode(console.input(), before));
}

// Keys typed before the wait are discarded; a modifier alone is no key; Ctrl-C is a key.
struct KeyCase {
  const char* name;
  wchar_t character;
  WORD virtual_key;
  DWORD control_keys;
  bool ends_the_wait;
};

void PrintTo(const KeyCase& test_case, std::ostream* out) { *out << test_case.name; }

class ReadKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ReadKeyTest, TakesOneFreshKeyPress) {
  const KeyCase& test_case = GetParam();
  const AttachedConsole console;
  ASSERT_TRUE(console.attached());
  const DWORD before = ModeOf(console.input());
  ASSERT_TRUE(console.Type(L'e', 'E', 0, 3));

  std::thread wait([&] { ReadKey(console.input()); });
  bool quiet = false;
  for (int poll = 0; poll < kPolls && !quiet; ++poll) {
    quiet = ModeOf(console.input()) != before;
    if (!quiet) Sleep(kPollPause);
  }
  EXPECT_TRUE(quiet);
  EXPECT_EQ(console.PendingEvents(), 0U) << "the keys typed before the wait are discarded";
  ASSERT_TRUE(console.Type(test_case.character, test_case.virtual_key, test_case.control_keys));
  if (!test_case.ends_the_wait) {
    // Taken and dropped; a space then ends the wait, and stays pending if the wait had ended.
    for (int poll = 0; poll < kPolls && console.PendingEvents() > 0; ++poll) Sleep(kPollPause);
    ASSERT_TRUE(console.Type(L' ', VK_SPACE));
  }
  wait.join();

  EXPECT_EQ(console.PendingEvents(), 0U);
  EXPECT_EQ(ModeOf(console.input()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadKeyTest,
    ::testing::Values(KeyCase{"Letter", L'x', 'X', 0, true},
                      KeyCase{"CtrlC", L'\x03', 'C', LEFT_CTRL_PRESSED, true},
                      KeyCase{"ShiftAlone", L'\0', VK_SHIFT, SHIFT_PRESSED, false},
                      KeyCase{"ArrowKey", L'\0', VK_LEFT, ENHANCED_KEY, true}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veldrim
