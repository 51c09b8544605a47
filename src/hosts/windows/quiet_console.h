#pragma once

#include <windows.h>

namespace veldrim {

// The console input of a key wait: while it lives, line input, echo and Ctrl-C processing are off
// and the console control handler below is installed; afterwards the mode is as it was.
class QuietConsole {
 public:
  // REQUIRES: `saved_mode` is the console mode of `input`; no other QuietConsole lives.
  QuietConsole(HANDLE input, DWORD saved_mode);
  ~QuietConsole();
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;
};

// The console control handler of a QuietConsole. Ctrl-Break (and Ctrl-C from another program)
// ends the process through the handlers after this one, so it puts the console mode back first;
// it returns FALSE so that they run.
BOOL WINAPI RestoreConsoleOnControl(DWORD event);

// Waits for one key as DOS function 0Ch with AL = 07h does. On a console, the keys typed before
// the wait are discarded and one key press is read without echo (Ctrl-C is a key there); any
// other input gives one byte, or nothing at its end.
void ReadKey(HANDLE input);

}  // namespace veldrim
