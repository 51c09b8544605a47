// Runs one command and reports what it cost: wall-clock time, processor time and peak resident
// memory, the last taken from the kernel's own account of the child (wait4).
//
//   measure_command [-C DIRECTORY] COMMAND [ARGUMENT...]
//
// The command runs in DIRECTORY when given. Its standard output goes to this program's standard
// error, so that the one result line on standard output stays apart:
//
//   wall_seconds=0.512 user_seconds=0.101 system_seconds=0.409 peak_kilobytes=1536 exit_code=0
//
// The exit code of this program is the command's; 127 when it could not be started.

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double Seconds(const timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

int Usage() {
  std::fprintf(stderr, "usage: measure_command [-C DIRECTORY] COMMAND [ARGUMENT...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* directory = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "-C") == 0) {
    directory = argv[2];
    first = 3;
  }
  if (first >= argc) return Usage();

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("measure_command: fork");
    return 127;
  }
  if (child == 0) {
    if (directory != nullptr && chdir(directory) != 0) {
      std::fprintf(stderr, "measure_command: %s: %s\n", directory, std::strerror(errno));
      _exit(127);
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "measure_command: %s: %s\n", argv[first], std::strerror(errno));
    _exit(127);
  }

  int status = 0;
  rusage usage = {};
  pid_t waited;
  do {
    waited = wait4(child, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (waited < 0) {
    std::perror("measure_command: wait4");
    return 127;
  }

  const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf(
      "wall_seconds=%.6f user_seconds=%.6f system_seconds=%.6f peak_kilobytes=%ld exit_code=%d\n",
      Seconds(end) - Seconds(start), Seconds(usage.ru_utime), Seconds(usage.ru_stime),
      usage.ru_maxrss, exit_code);
  return exit_code;
}
