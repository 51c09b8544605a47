/*
 * Gives a test a real console to type into and read, by starting this test program a second time
 * as a host that owns one. The constructor creates a named event, starts the host, leaves the
 * test's own console and attaches to the host's. The host waits in RunConsoleHost until Go sets
 * the event, then runs veldrim.exe on the same console and passes its exit code on. A process has
 * at most one console, so only one of these objects can be in use at a time.
 */
#include "windows/attached_console.h"

#include <vector>

#include "gtest/gtest.h"
#include "windows/run_windows_program.h"

namespace veldrim::windows_tests {
namespace {

// The host's exit codes of its own, beyond any of veldrim.exe's.
constexpr int kNoEvent = 201;
// Also the exit code given to a host that has to be terminated.
constexpr int kNotStarted = 202;

// The console exists once the host has started up; until then attaching fails.
constexpr int kAttachAttempts = 1000;
// With 1000 attempts, attaching is tried for about ten seconds.
constexpr DWORD kAttachPause = 10;
// Bounds both the host's wait for the event and the destructor's wait for the host.
constexpr DWORD kHostLimit = 60000;

}  // namespace

// A failure is recorded and leaves the console handles invalid, so a test must check attached()
// before it goes on.
AttachedConsole::AttachedConsole(const std::wstring& directory,
                                 const std::vector<std::wstring>& arguments) {
  // The process id keeps the event names of test programs running side by side apart, the count
  // those within one process.
  static int count = 0;
  const std::wstring event_name = L"veldrim-console-test-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++count);
  // Created before the host starts, so that the host can open it by name. It is a manual-reset
  // event: once set it stays set, so a Go before the host waits is not lost and a second one does
  // no harm.
  go_ = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  const std::wstring self = ProgramBesideThisOne(L"veldrim_windows_tests.exe");
  std::vector<std::wstring> host_arguments = {L"--console-host", event_name};
  if (!directory.empty()) {
    host_arguments.push_back(directory);
    host_arguments.insert(host_arguments.end(), arguments.begin(), arguments.end());
  }
  // Not const, because CreateProcessW may write into the command line it is given.
  std::wstring command_line = CommandLine(self, host_arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(self.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &host_)) {
    ADD_FAILURE() << "CreateProcessW: " << GetLastError();
    return;
  }
  // AttachConsole fails while the process still has a console.
  FreeConsole();
  bool attached = false;
  // A host that has ended will never have a console, so the attempts stop early.
  for (int attempt = 0; attempt < kAttachAttempts && !attached && !Ended(); ++attempt) {
    attached = AttachConsole(host_.dwProcessId);
    if (!attached) Sleep(kAttachPause);
  }
  if (!attached) {
    ADD_FAILURE() << "AttachConsole: " << GetLastError();
    return;
  }
  // The names CONIN$ and CONOUT$ mean the console attached at this moment, even when the standard
  // handles are redirected, so they are opened only after attaching.
  input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

AttachedConsole::~AttachedConsole() {
  if (host_.hProcess != nullptr) {
    // Releases a host that is still waiting, which would otherwise hold up the wait below.
    Go();
    if (WaitForSingleObject(host_.hProcess, kHostLimit) == WAIT_TIMEOUT) {
      TerminateProcess(host_.hProcess, kNotStarted);
    }
    CloseHandle(host_.hThread);
    CloseHandle(host_.hProcess);
  }
  // CreateEventW reports failure with null, CreateFileW with INVALID_HANDLE_VALUE, hence the
  // different tests.
  if (go_ != nullptr) CloseHandle(go_);
  if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
  if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
  FreeConsole();
}

void AttachedConsole::Go() const { SetEvent(go_); }

bool AttachedConsole::Ended() const {
  return host_.hProcess != nullptr && WaitForSingleObject(host_.hProcess, 0) == WAIT_OBJECT_0;
}

// The code can also be 201 or 202, the host's own.
std::optional<DWORD> AttachedConsole::WaitForExit(DWORD limit_milliseconds) const {
  if (WaitForSingleObject(host_.hProcess, limit_milliseconds) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(host_.hProcess, &exit_code);
  return exit_code;
}

std::string AttachedConsole::ScreenText() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen_, &info)) return {};
  std::string text;
  // The cursor's row is included, so an empty screen gives "\n" and not an empty string.
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<size_t>(info.dwSize.X), L' ');
    DWORD count = 0;
    ReadConsoleOutputCharacterW(screen_, line.data(), static_cast<DWORD>(line.size()),
                                COORD{0, row}, &count);
    line.resize(count);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    for (const wchar_t character : line) {
      text += character < 0x80 ? static_cast<char>(character) : '?';
    }
    text += '\n';
  }
  return text;
}

bool AttachedConsole::Type(wchar_t character, WORD virtual_key, DWORD control_keys,
                           int count) const {
  std::vector<INPUT_RECORD> records(static_cast<size_t>(count));
  for (INPUT_RECORD& record : records) {
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    // One record per press, not one record with a repeat count, so three presses count as three
    // pending events.
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = control_keys;
  }
  DWORD written = 0;
  return WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written) &&
         written == records.size();
}

DWORD AttachedConsole::PendingEvents() const {
  DWORD count = 0;
  GetNumberOfConsoleInputEvents(input_, &count);
  return count;
}

int RunConsoleHost(const wchar_t* event_name, const wchar_t* directory,
                   const std::vector<std::wstring>& arguments) {
  const HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, event_name);
  // The time limit keeps a host from staying behind when its test process dies without setting the
  // event.
  if (go == nullptr || WaitForSingleObject(go, kHostLimit) != WAIT_OBJECT_0) return kNoEvent;
  if (directory == nullptr) return 0;
  const std::wstring program = ProgramBesideThisOne(L"veldrim.exe");
  std::wstring command_line = CommandLine(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Without creation flags the new process shares the host's console, the one the test is attached
  // to.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory, &startup, &process)) {
    return kNotStarted;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = kNotStarted;
  GetExitCodeProcess(process.hProcess, &exit_code);
  return static_cast<int>(exit_code);
}

}  // namespace veldrim::windows_tests
