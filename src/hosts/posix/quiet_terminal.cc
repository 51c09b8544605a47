#include "hosts/posix/quiet_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "hosts/posix/ending_signals.h"

namespace veldrim {
namespace {

// Bytes that follow a key this closely came with it.
constexpr int kStragglerMilliseconds = 50;

// The one terminal whose settings are changed, for the signal handlers: they may only read it.
struct ChangedTerminal {
  int descriptor = -1;
  termios saved{};
  termios quiet{};
};
ChangedTerminal changed;

struct PreviousActions {
  EndingSignalHandlers ending;
  struct sigaction stop {};
  struct sigaction resume {};
};

bool InForeground() { return tcgetpgrp(changed.descriptor) == getpgrp(); }

// A background process that changes the settings would be stopped by the terminal.
void ApplyQuietMode() {
  if (InForeground()) tcsetattr(changed.descriptor, TCSANOW, &changed.quiet);
}

// The handlers put the settings back even in the background, where the terminal would otherwise
// stop the process for it.
void SetHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTTOU);
  sigaction(signal_number, &action, nullptr);
}

// Restores the settings, then lets the signal do what it would have done.
void RestoreAndEnd(int signal_number) {
  const int saved_errno = errno;
  tcsetattr(changed.descriptor, TCSANOW, &changed.saved);
  EndWithDefaultAction(signal_number);
  errno = saved_errno;
}

void RestoreAndStop(int signal_number) {
  const int saved_errno = errno;
  tcsetattr(changed.descriptor, TCSANOW, &changed.saved);
  SetHandler(signal_number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  static_cast<void>(raise(signal_number));
  // Continued (or never stopped, in a process group that the terminal may not stop).
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  SetHandler(signal_number, &RestoreAndStop);
  ApplyQuietMode();
  errno = saved_errno;
}

void ReapplyAfterContinue(int /*signal_number*/) {
  const int saved_errno = errno;
  ApplyQuietMode();
  errno = saved_errno;
}

// Signals that the process ignores stay ignored: a shell may have started it that way (nohup), or
// the program ignores them itself (a broken pipe, the file size limit), and nothing that waits
// for a key can raise those.
void InstallIfNotIgnored(int signal_number, void (*handler)(int), struct sigaction& previous) {
  sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) SetHandler(signal_number, handler);
}

void InstallHandlers(PreviousActions& previous) {
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTTOU);
  previous.ending.Install(&RestoreAndEnd, blocked);
  InstallIfNotIgnored(SIGTSTP, &RestoreAndStop, previous.stop);
  InstallIfNotIgnored(SIGCONT, &ReapplyAfterContinue, previous.resume);
}

void RestoreHandlers(const PreviousActions& previous) {
  previous.ending.Restore();
  sigaction(SIGTSTP, &previous.stop, nullptr);
  sigaction(SIGCONT, &previous.resume, nullptr);
}

// The key itself is not examined; at the end of the input there is none to wait for. Input
// inherited in non-blocking mode is waited for all the same.
void ReadOneByte(int descriptor) {
  uint8_t key;
  while (read(descriptor, &key, 1) < 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return;
    pollfd input{descriptor, POLLIN, 0};
    if (poll(&input, 1, -1) < 0 && errno != EINTR) return;
  }
}

void DiscardStragglers(int descriptor) {
  pollfd input{descriptor, POLLIN, 0};
  uint8_t discarded[64];
  while (poll(&input, 1, kStragglerMilliseconds) > 0 && (input.revents & POLLIN) != 0) {
    if (read(descriptor, discarded, sizeof discarded) <= 0) break;
  }
  tcflush(descriptor, TCIFLUSH);
}

}  // namespace

void ReadKey(int descriptor) {
  termios saved;
  if (tcgetattr(descriptor, &saved) != 0) {
    ReadOneByte(descriptor);
    return;
  }
  changed.descriptor = descriptor;
  changed.saved = saved;
  changed.quiet = saved;
  changed.quiet.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
  changed.quiet.c_cc[VMIN] = 1;
  changed.quiet.c_cc[VTIME] = 0;

  // The handlers are in place before the settings change, and stay until they are back. The
  // terminal's own stop signals stay open: a run in the background is stopped by the terminal
  // before it changes anything, until it is brought to the foreground.
  sigset_t all;
  sigset_t all_but_terminal_stops;
  sigset_t previous_mask;
  sigfillset(&all);
  all_but_terminal_stops = all;
  sigdelset(&all_but_terminal_stops, SIGTTOU);
  sigdelset(&all_but_terminal_stops, SIGTTIN);
  sigprocmask(SIG_BLOCK, &all_but_terminal_stops, &previous_mask);
  PreviousActions previous;
  InstallHandlers(previous);
  // Flushed before the mode changes: a key pressed once the terminal is quiet is never lost.
  tcflush(descriptor, TCIFLUSH);
  tcsetattr(descriptor, TCSANOW, &changed.quiet);
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);

  ReadOneByte(descriptor);
  DiscardStragglers(descriptor);

  sigprocmask(SIG_BLOCK, &all, nullptr);
  tcsetattr(descriptor, TCSANOW, &changed.saved);
  RestoreHandlers(previous);
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

}  // namespace veldrim
