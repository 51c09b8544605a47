#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace veldrim::windows_tests {

// A console without a window, made for one test: this test program, started again as a console
// host, owns it, and the test process attaches to it, so that the test can type into it and read
// its screen. When the host is given a directory, it runs veldrim.exe there on that console once
// the test says go, with `arguments`; otherwise it only keeps the console until the test ends.
class AttachedConsole {
 public:
  explicit AttachedConsole(const std::wstring& directory = L"",
                           const std::vector<std::wstring>& arguments = {});
  ~AttachedConsole();
  AttachedConsole(const AttachedConsole&) = delete;
  AttachedConsole& operator=(const AttachedConsole&) = delete;

  // The console's input and screen buffer; INVALID_HANDLE_VALUE when it could not be attached.
  HANDLE input() const { return input_; }
  HANDLE screen() const { return screen_; }
  bool attached() const {
    return input_ != INVALID_HANDLE_VALUE && screen_ != INVALID_HANDLE_VALUE;
  }

  // Lets the host run veldrim.exe.
  void Go() const;
  bool Ended() const;
  // The host's exit code, which is veldrim.exe's; nothing when it has not ended within `limit`.
  std::optional<DWORD> WaitForExit(DWORD limit_milliseconds) const;

  // The screen's lines up to the cursor, trailing blanks cut off, each ending in "\n".
  std::string ScreenText() const;
  // Types `count` key presses (down events only: a key up would stay unread).
  bool Type(wchar_t character, WORD virtual_key, DWORD control_keys = 0, int count = 1) const;
  DWORD PendingEvents() const;

 private:
  PROCESS_INFORMATION host_{};
  HANDLE go_ = nullptr;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE screen_ = INVALID_HANDLE_VALUE;
};

// The console host's side, for "--console-host EVENT [DIRECTORY [ARGUMENT]...]": waits for EVENT,
// then runs veldrim.exe in DIRECTORY, if given, with the arguments on this console; returns the
// exit code.
int RunConsoleHost(const wchar_t* event_name, const wchar_t* directory,
                   const std::vector<std::wstring>& arguments);

}  // namespace veldrim::windows_tests
