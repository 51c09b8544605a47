#pragma once

#include <array>
#include <csignal>

namespace veldrim {

// Whether the default action of a signal ends the process, with a core or without: the signals
// that POSIX gives that action, the system's own and the real-time ones. SIGKILL cannot be caught.
bool EndsTheProcess(int signal_number);

// For the handler of a signal that ends the process, once it has put right what it must: the
// default action is back, and the signal, blocked while its handler runs, is raised again, so
// that it ends the process as it would have when the handler returns. Safe in a signal handler.
void EndWithDefaultAction(int signal_number);

// One handler on every signal that ends the process, for a stretch of the run, and then the
// actions that were there before. A signal that the process ignores stays ignored: a shell may
// have started it that way (nohup), or the program ignores it itself (a broken pipe, the file size
// limit). REQUIRES: the signals are blocked while the handlers change, so that none finds half of
// them changed.
class EndingSignalHandlers {
 public:
  // The handler runs with `blocked` blocked, and interrupted calls are restarted.
  void Install(void (*handler)(int), const sigset_t& blocked);
  void Restore() const;

 private:
  std::array<struct sigaction, NSIG> previous_{};  // by signal number, where EndsTheProcess
};

}  // namespace veldrim
