// Runs one command and reports what it cost: wall-clock time, processor time and peak resident
// memory, the last taken from the kernel's own account of the child (wait4).
//
//   measure_command [-C DIRECTORY] [-m] COMMAND [ARGUMENT...]
//
// The command runs in DIRECTORY when given. Its standard output goes to this program's standard
// error, so that the one result line on standard output stays apart:
//
//   wall_seconds=0.512 user_seconds=0.101 system_seconds=0.409 peak_kilobytes=1536 exit_code=0
//
// With -m the resident memory of the command is also sampled from /proc/PID/status every
// millisecond while it runs, by kind, and the highest of each sample is added to the line:
// anonymous memory (the heap, the stack), mapped file pages and shared memory pages (the pages of
// a file on tmpfs, say). Peak resident memory counts all three together.
//
//   ... rss_anon_kilobytes=1200 rss_file_kilobytes=17400 rss_shmem_kilobytes=0 exit_code=0
//
// The exit code of this program is the command's; 127 when it could not be started.

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double Seconds(const timespec& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

int Usage() {
  std::fprintf(stderr, "usage: measure_command [-C DIRECTORY] [-m] COMMAND [ARGUMENT...]\n");
  return 2;
}

// The highest resident memory of each kind seen in the samples, in KiB.
struct ResidentMemory {
  long anonymous = 0;
  long file = 0;
  long shared = 0;
};

// Samples /proc/PID/status of `child` until `ended` is set. Before the command is executed the
// child is a copy of this small program, which cannot raise the highest figures of a command
// worth measuring.
void SampleResidentMemory(pid_t child, const std::atomic<bool>& ended, ResidentMemory& highest) {
  const std::string path = "/proc/" + std::to_string(child) + "/status";
  while (!ended.load()) {
    if (std::FILE* status = std::fopen(path.c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, status) != nullptr) {
        long kilobytes = 0;
        if (std::sscanf(line, "RssAnon: %ld", &kilobytes) == 1) {
          highest.anonymous = std::max(highest.anonymous, kilobytes);
        } else if (std::sscanf(line, "RssFile: %ld", &kilobytes) == 1) {
          highest.file = std::max(highest.file, kilobytes);
        } else if (std::sscanf(line, "RssShmem: %ld", &kilobytes) == 1) {
          highest.shared = std::max(highest.shared, kilobytes);
        }
      }
      std::fclose(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* directory = nullptr;
  bool sample_memory = false;
  for (; first < argc; ++first) {
    if (std::strcmp(argv[first], "-C") == 0 && first + 1 < argc) {
      directory = argv[++first];
    } else if (std::strcmp(argv[first], "-m") == 0) {
      sample_memory = true;
    } else {
      break;
    }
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

  // The sampling has a thread of its own, so that the wait and with it the wall time stay exact.
  std::atomic<bool> ended{false};
  ResidentMemory highest;
  std::thread sampler;
  if (sample_memory) {
    sampler = std::thread(SampleResidentMemory, child, std::cref(ended), std::ref(highest));
  }
  int status = 0;
  rusage usage = {};
  pid_t waited;
  do {
    waited = wait4(child, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  ended.store(true);
  if (sampler.joinable()) sampler.join();
  if (waited < 0) {
    std::perror("measure_command: wait4");
    return 127;
  }

  const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("wall_seconds=%.6f user_seconds=%.6f system_seconds=%.6f peak_kilobytes=%ld",
              Seconds(end) - Seconds(start), Seconds(usage.ru_utime), Seconds(usage.ru_stime),
              usage.ru_maxrss);
  if (sample_memory) {
    std::printf(" rss_anon_kilobytes=%ld rss_file_kilobytes=%ld rss_shmem_kilobytes=%ld",
                highest.anonymous, highest.file, highest.shared);
  }
  std::printf(" exit_code=%d\n", exit_code);
  return exit_code;
}
