#include "hosts/windows/quiet_console.h"

#include <cstdint>

namespace veldrim {
namespace {

// Shared with the control handler, which Windows runs on a thread of its own.
HANDLE quiet_input = nullptr;
DWORD saved_input_mode = 0;
volatile LONG mode_changed = 0;

// Puts the mode back once, whichever thread comes first.
void RestoreMode() {
  if (InterlockedCompareExchange(&mode_changed, 0, 1) == 1) {
    SetConsoleMode(quiet_input, saved_input_mode);
  }
}

// A key that DOS would deliver: pressed, and not a modifier or lock key alone (Shift, Ctrl, Alt,
// the Windows keys, Caps Lock, Num Lock, Scroll Lock), which gives DOS no character.
bool IsKeyPress(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return false;
    default:
      return true;
  }
}

}  // namespace

QuietConsole::QuietConsole(HANDLE input, DWORD saved_mode) {
  quiet_input = input;
  saved_input_mode = saved_mode;
  InterlockedExchange(&mode_changed, 1);
  SetConsoleCtrlHandler(RestoreConsoleOnControl, TRUE);
  SetConsoleMode(input, saved_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                         ENABLE_PROCESSED_INPUT));
}

QuietConsole::~QuietConsole() {
  RestoreMode();
  SetConsoleCtrlHandler(RestoreConsoleOnControl, FALSE);
}

BOOL WINAPI RestoreConsoleOnControl(DWORD /*event*/) {
  RestoreMode();
  return FALSE;
}

void ReadKey(HANDLE input) {
  DWORD saved_mode = 0;
  if (!GetConsoleMode(input, &saved_mode)) {
    uint8_t byte = 0;
    DWORD count = 0;
    // The end of the input, or a failure, ends the wait as a key would.
    ReadFile(input, &byte, 1, &count, nullptr);
    return;
  }
  // Flushed before the mode changes, so that no key typed once the console is quiet is lost.
  FlushConsoleInputBuffer(input);
  const QuietConsole quiet(input, saved_mode);
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputW(input, &record, 1, &count)) return;
    if (count == 1 && IsKeyPress(record)) return;
  }
}

}  // namespace veldrim
