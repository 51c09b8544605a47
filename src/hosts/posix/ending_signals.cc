#include "hosts/posix/ending_signals.h"

namespace veldrim {

bool EndsTheProcess(int signal_number) {
  switch (signal_number) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGUSR1:
    case SIGSEGV:
    case SIGUSR2:
    case SIGPIPE:
    case SIGALRM:
    case SIGTERM:
    case SIGXCPU:
    case SIGXFSZ:
    case SIGVTALRM:
    case SIGPROF:
    case SIGSYS:
#ifdef SIGPOLL
    case SIGPOLL:  // SIGIO on Linux
#endif
#ifdef SIGEMT
    case SIGEMT:
#endif
#if defined(__linux__) && defined(SIGSTKFLT)
    case SIGSTKFLT:
#endif
#if defined(__linux__) && defined(SIGPWR)
    case SIGPWR:
#endif
      return true;
    default:
#ifdef SIGRTMIN
      return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX;
#else
      return false;
#endif
  }
}

void EndWithDefaultAction(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  // Raising a valid signal cannot fail.
  static_cast<void>(raise(signal_number));
}

void EndingSignalHandlers::Install(void (*handler)(int), const sigset_t& blocked) {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (!EndsTheProcess(signal_number)) continue;
    struct sigaction& previous = previous_[static_cast<size_t>(signal_number)];
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    action.sa_mask = blocked;
    sigaction(signal_number, &action, nullptr);
  }
}

void EndingSignalHandlers::Restore() const {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (EndsTheProcess(signal_number)) {
      sigaction(signal_number, &previous_[static_cast<size_t>(signal_number)], nullptr);
    }
  }
}

}  // namespace veldrim
