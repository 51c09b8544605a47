/*
 * Runs the program in a child process and collects what it wrote and how it ended. RunVeldrim
 * gives it pipes and files as standard streams, while TerminalRun puts it on a pseudo-terminal
 * that a test can read, type into and signal. Both build the environment and arguments before
 * fork, leave the child to ExecuteProgram, and take its end through WaitForChild and RecordStatus.
 * TerminalRun gathers terminal output in output_ across calls, and ended_ keeps the child from
 * being reaped twice. Around these stand scratch directories, snapshots that show what a run
 * changed, and a strict parser for the error report.
 */
#include "end_to_end/run_veldrim.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/superuser.h"

extern char** environ;

namespace veldrim::end_to_end {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The run must not print a floating-point notice because the test's environment asks for one.
std::vector<char*> ProgramEnvironment() {
  // The entries are borrowed from environ, not copied, so the environment must not change while
  // the result is in use.
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The equals sign belongs to the prefix: "NO87=" and "NO87=x" are dropped, a variable named
    // NO87X stays.
    if (std::string_view(*entry).starts_with("NO87=")) continue;
    environment.push_back(*entry);
  }
  // execve finds the end of the array by this null pointer.
  environment.push_back(nullptr);
  return environment;
}

// The program's name and its arguments, made before the fork.
std::vector<char*> ProgramArguments(const std::vector<std::string>& arguments) {
  // Static, because the returned pointers outlive this call.
  static char name[] = VELDRIM_EXECUTABLE;
  std::vector<char*> pointers = {name};
  // These pointers lead into the caller's strings, which must live until the exec. {"-v"} gives
  // the name, "-v" and null.
  for (const std::string& argument : arguments)
    pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Only for the child between fork and exec: nothing here may allocate.
[[noreturn]] void ExecuteProgram(char* const* arguments, char* const* environment) {
  execve(VELDRIM_EXECUTABLE, arguments, environment);
  // Reached only when execve failed. _exit skips the exit handlers and stream buffers copied from
  // the test process, which would otherwise run or be flushed twice.
  _exit(127);
}

// A status is either an exit or a death by signal, so at most one field is set: exit(3) sets
// exit_code to 3, SIGKILL sets signal to 9.
void RecordStatus(int status, RunResult& result) {
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// The write system calls of a process, which the kernel still tells after it ended until it is
// reaped.
std::optional<uint64_t> WriteCalls(pid_t process) {
  std::ifstream account("/proc/" + std::to_string(process) + "/io");
  std::string key;
  uint64_t value = 0;
  // The account is made of pairs such as "syscw: 12". An account that cannot be opened fails the
  // first read and gives no value.
  while (account >> key >> value) {
    if (key == "syscw:") return value;
  }
  return std::nullopt;
}

// Waits for `child`, killing it once `deadline` has passed; notes its write system calls before
// it is reaped.
int WaitForChild(pid_t child, Clock::time_point deadline, RunResult& result) {
  siginfo_t ended{};
  // WNOHANG returns 0 with si_pid still 0 while the child runs. WNOWAIT leaves an ended child
  // unreaped, so its /proc entry is still there for WriteCalls.
  while (waitid(P_PID, child, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0) {
    if (Clock::now() > deadline) {
      result.timed_out = true;
      kill(child, SIGKILL);
      // Waits for the kill to take effect, again without reaping, so that the count below is
      // final.
      waitid(P_PID, child, &ended, WEXITED | WNOWAIT);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.write_calls = WriteCalls(child);
  int status = 0;
  // Only this reaps the child; after it the process number may be given to another process.
  waitpid(child, &status, 0);
  return status;
}

// Never negative, since poll takes a negative timeout as no limit: a deadline 3 ms ago gives 0,
// not -3. Part of a millisecond is cut off, so 0.9 ms left gives 0 too.
int RemainingMilliseconds(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

void WriteFile(const std::string& path, std::string_view contents, mode_t mode) {
  {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    EXPECT_TRUE(stream.good()) << path;
  }
  // Set after the contents are written, so a mode without write permission does not hinder the
  // writing of a new file, and the umask takes no bits away.
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

std::string ReadOnlyTargetReason(std::string_view name) {
  // The superuser is not held back by permission bits, so the expected reason is then the missing
  // owner write permission rather than the kernel's refusal.
  if (!testing::IsSuperuser()) return "Permission denied";
  const std::string file(name);
  return "read-only (no owner write permission); chmod u+w " + file + " makes it writable";
}

// lstat describes a symbolic link itself, while ReadFile follows it: for a link the stamp joins
// the bytes of the file it leads to with the link's own time and mode.
FileStamp StampOf(const std::string& path) {
  struct stat status;
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return {ReadFile(path), status.st_mtim, status.st_mode};
}

// The modification time, down to nanoseconds, can show a rewrite that left the same bytes. The
// mode includes the file type, so a file replaced by a link differs too.
void ExpectUnchanged(const FileStamp& before, const std::string& path) {
  const FileStamp after = StampOf(path);
  EXPECT_EQ(after.bytes, before.bytes) << path;
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << path;
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << path;
  EXPECT_EQ(after.mode, before.mode) << path;
}

ScratchDirectory::ScratchDirectory() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/veldrim-run-XXXXXX";
  // mkdtemp puts the chosen name into the pattern in place. On failure path_ stays empty, which
  // the destructor checks before it removes anything.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  EXPECT_FALSE(path_.empty()) << "mkdtemp: " << strerror(errno);
}

ScratchDirectory::~ScratchDirectory() {
  // With an error code to fill, remove_all reports a failed removal there instead of throwing out
  // of the destructor.
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::string ScratchDirectory::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void ScratchDirectory::Write(std::string_view name, std::string_view contents, mode_t mode) const {
  WriteFile(PathOf(name), contents, mode);
}

std::string ScratchDirectory::Read(std::string_view name) const { return ReadFile(PathOf(name)); }

bool ScratchDirectory::Exists(std::string_view name) const {
  struct stat status;
  // lstat, so a symbolic link that leads nowhere still counts as existing.
  return lstat(PathOf(name).c_str(), &status) == 0;
}

std::vector<std::string> ScratchDirectory::Names() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare the names with a plain
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

bool IsTarget(std::string_view name) {
  constexpr std::string_view kTarget = "doom.wad";
  // Both ranges are given with their ends, so the lengths must agree too: "DOOM.WAD" matches,
  // "doom.wad.bak" does not.
  return std::equal(name.begin(), name.end(), kTarget.begin(), kTarget.end(),
                    [](char left, char right) {
                      // tolower is undefined for negative values, which a plain char above 7Fh can
                      // have. The right side is lower case already.
                      return std::tolower(static_cast<unsigned char>(left)) == right;
                    });
}

}  // namespace

DirectorySnapshot::DirectorySnapshot(const ScratchDirectory& directory)
    : directory_(directory), names_(directory.Names()) {
  for (const std::string& name : names_) {
    // Only regular files are read: reading a FIFO would block until a writer came. Other entries
    // are still watched by name, and the target is left out because the run may change it.
    if (!IsTarget(name) && fs::is_regular_file(directory.PathOf(name))) {
      contents_.emplace_back(name, directory.Read(name));
    }
  }
}

void DirectorySnapshot::ExpectOnlyTargetChanged() const {
  std::vector<std::string> allowed = names_;
  // The run may create the target, so its name is allowed even where it was missing before.
  if (std::find(allowed.begin(), allowed.end(), "doom.wad") == allowed.end()) {
    allowed.push_back("doom.wad");
  }
  for (const std::string& name : directory_.Names()) {
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end())
        << "the run created \"" << name << "\"";
  }
  // This includes the target: its bytes may change, but it must not disappear under the name it
  // had.
  for (const std::string& name : names_) {
    EXPECT_TRUE(directory_.Exists(name)) << "the run removed \"" << name << "\"";
  }
  for (const auto& [name, contents] : contents_) {
    EXPECT_EQ(directory_.Read(name), contents) << "the run changed \"" << name << "\"";
  }
}

// Reads both streams until they end or time is up, then waits for the program under the same
// deadline. A failure to set up the run is recorded as a test failure and returns a result without
// a run.
RunResult RunVeldrim(const std::string& directory, const RunOptions& options) {
  RunResult result;
  int output[2];
  int error[2];
  // Close-on-exec keeps these ends out of programs started by other threads; a stray copy of a
  // write end would hold back the end of file.
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return result;
  }
  if (options.standard_output_closed) {
    // With no reader left, the program's writes to standard output fail. The -1 makes poll and the
    // reading loop pass over this stream.
    close(output[0]);
    output[0] = -1;
  }
  int piped_input[2] = {-1, -1};
  if (options.standard_input_bytes) {
    const std::string& bytes = *options.standard_input_bytes;
    // Everything is written before the child exists, so the bytes must fit in the pipe's buffer; a
    // larger write would block with nobody reading.
    if (pipe2(piped_input, O_CLOEXEC) != 0 ||
        write(piped_input[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ADD_FAILURE() << "the input pipe: " << strerror(errno);
      return result;
    }
    // Closed before the fork, so the program finds the end of its input right after these bytes.
    close(piped_input[1]);
  }
  const std::string input = options.standard_input_file.value_or("/dev/null");
  const std::string output_file = options.standard_output_file.value_or("");
  std::vector<char*> environment = ProgramEnvironment();
  std::vector<char*> arguments = ProgramArguments(options.arguments);
  // Built here because the child may not allocate. Without the option it names process 0 and is
  // not used.
  const std::string mount_namespace =
      "/proc/" + std::to_string(options.mount_namespace_of.value_or(0)) + "/ns/mnt";

  const pid_t child = fork();
  if (child == 0) {
    // Joined first, so that the files and the directory below are looked up in the holder's
    // mounts. The exit codes tell failures apart: 124 the namespace, 125 a limit or the user, 126
    // the streams or directory, 127 the exec.
    if (options.mount_namespace_of) {
      const int joined = open(mount_namespace.c_str(), O_RDONLY | O_CLOEXEC);
      if (joined < 0 || setns(joined, CLONE_NEWNS) != 0) _exit(124);
      close(joined);
    }
    const int input_descriptor =
        piped_input[0] >= 0 ? piped_input[0] : open(input.c_str(), O_RDONLY);
    // Neither created nor truncated: the output file must exist, and a device can serve as well.
    const int output_descriptor =
        options.standard_output_file ? open(output_file.c_str(), O_WRONLY) : output[1];
    // The files were opened before this chdir, so a relative path to them does not start from
    // `directory`.
    if (chdir(directory.c_str()) != 0 || input_descriptor < 0 || output_descriptor < 0) _exit(126);
    // Copies made by dup2 lose close-on-exec, so these three survive the exec.
    dup2(input_descriptor, STDIN_FILENO);
    dup2(output_descriptor, STDOUT_FILENO);
    dup2(error[1], STDERR_FILENO);
    // Only the standard descriptors reach the run, whatever this process inherited.
    close_range(STDERR_FILENO + 1, ~0U, 0);
    // After the copies are in place, so that a test can also take away 0, 1 or 2.
    for (const int descriptor : options.closed_descriptors) close(descriptor);
    // Ignored signals stay ignored across execve, while handlers would be reset.
    for (const int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
    if (options.file_size_limit) {
      // Soft and hard limit are the same, so an unprivileged program cannot raise it again.
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (options.open_file_limit) {
      const rlimit limit{*options.open_file_limit, *options.open_file_limit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    }
    if (options.address_space_limit) {
      const rlimit limit{*options.address_space_limit, *options.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    if (options.user &&
        (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0)) {
      _exit(125);
    }
    ExecuteProgram(arguments.data(), environment.data());
  }
  // The parent must drop its copies of the write ends, or its reads would never meet the end of
  // file.
  close(output[1]);
  close(error[1]);
  if (piped_input[0] >= 0) close(piped_input[0]);
  if (child < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    return result;
  }

  // Called before the clock starts, so the time it takes does not count against time_limit. The
  // output is not read meanwhile.
  if (options.started) options.started(child);
  const Clock::time_point deadline = Clock::now() + options.time_limit;
  pollfd streams[2] = {{output[0], POLLIN, 0}, {error[0], POLLIN, 0}};
  std::string* texts[2] = {&result.standard_output, &result.standard_error};
  // Both pipes are served together; reading one to its end first could leave the program blocked
  // on the other, full one.
  while ((streams[0].fd >= 0 || streams[1].fd >= 0) && Clock::now() < deadline) {
    if (poll(streams, 2, RemainingMilliseconds(deadline)) < 0 && errno != EINTR) break;
    for (int index = 0; index < 2; ++index) {
      if (streams[index].fd < 0 || streams[index].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(streams[index].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[index]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(streams[index].fd);
        streams[index].fd = -1;
      }
    }
  }
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) close(stream.fd);
  }
  // A program that closed its outputs but still runs gets the rest of the time, then is killed and
  // marked as timed out.
  RecordStatus(WaitForChild(child, deadline, result), result);
  return result;
}

namespace {

// The terminal's session leader starts the program in a process group of its own, makes that the
// foreground group, and ends as the program ended.
[[noreturn]] void ExecuteInOwnProcessGroup(char* const* arguments, char* const* environment) {
  const pid_t program = fork();
  if (program == 0) {
    // In the foreground before it starts, as a shell would put it; taking the terminal from the
    // background needs SIGTTOU blocked.
    setpgid(0, 0);
    sigset_t terminal_stop;
    sigemptyset(&terminal_stop);
    sigaddset(&terminal_stop, SIGTTOU);
    sigprocmask(SIG_BLOCK, &terminal_stop, nullptr);
    tcsetpgrp(STDIN_FILENO, getpid());
    // The signal mask survives execve, so it must be restored for the program.
    sigprocmask(SIG_UNBLOCK, &terminal_stop, nullptr);
    ExecuteProgram(arguments, environment);
  }
  if (program < 0) _exit(126);
  // The child makes the same call; whichever process runs first, the group exists before either
  // relies on it.
  setpgid(program, program);
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    // Dying of the same signal passes it on to the test: a program ended by SIGTERM gives signal
    // 15, not an exit code. The default action is restored first because the signal may be among
    // the ignored ones.
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

}  // namespace

TerminalRun::TerminalRun(const std::string& directory, Redirect redirect,
                         const std::string& redirect_file, bool own_process_group,
                         const std::vector<int>& ignored_signals,
                         const std::vector<std::string>& arguments)
    : own_process_group_(own_process_group) {
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << strerror(errno);
    return;
  }
  // openpty takes no such flag, so it is set afterwards. An inherited master would let the program
  // hold its own terminal open.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  termios settings;
  tcgetattr(slave, &settings);
  settings.c_oflag &= ~OPOST;  // CR LF arrive as the program wrote them
  tcsetattr(slave, TCSANOW, &settings);
  // Taken after the change above, so these are the settings the program finds at its start, the
  // ones to compare with later.
  tcgetattr(master_, &settings_before_);

  int error[2];
  if (pipe2(error, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    close(slave);
    return;
  }
  std::vector<char*> environment = ProgramEnvironment();
  std::vector<char*> argument_pointers = ProgramArguments(arguments);
  const pid_t child = fork();
  if (child == 0) {
    int redirected = -1;
    if (redirect == Redirect::kStandardInputFromFile) {
      redirected = open(redirect_file.c_str(), O_RDONLY);
    } else if (redirect == Redirect::kStandardOutputToFile) {
      redirected = open(redirect_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // login_tty starts a new session with this terminal and puts it on descriptors 0, 1 and 2, so
    // the redirections below must follow it or be overwritten.
    if (chdir(directory.c_str()) != 0 || login_tty(slave) != 0) _exit(126);
    const bool error_on_terminal = redirect == Redirect::kStandardErrorOnTheTerminal;
    if (redirect != Redirect::kNone && !error_on_terminal) {
      if (redirected < 0) _exit(126);
      dup2(redirected, redirect == Redirect::kStandardInputFromFile ? STDIN_FILENO : STDOUT_FILENO);
    }
    // With standard error on the terminal, the pipe's write end just closes at the exec and Finish
    // reads nothing from it.
    if (!error_on_terminal) dup2(error[1], STDERR_FILENO);
    // A signal that dumps core must not leave a file in the program's directory.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (const int ignored : ignored_signals) signal(ignored, SIG_IGN);
    if (own_process_group) {
      ExecuteInOwnProcessGroup(argument_pointers.data(), environment.data());
    }
    ExecuteProgram(argument_pointers.data(), environment.data());
  }
  // While any process holds the slave side open, the master does not report that the program's
  // side is gone.
  close(slave);
  close(error[1]);
  error_pipe_ = error[0];
  if (child < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    return;
  }
  // Set only once the fork has succeeded; the other methods take a child_ of 0 or less as no run.
  child_ = child;
}

TerminalRun::~TerminalRun() {
  // A child already reaped must not be signalled: its number may belong to another process by now.
  if (child_ > 0 && !ended_) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (error_pipe_ >= 0) close(error_pipe_);
}

std::optional<termios> TerminalRun::CurrentSettings() const {
  termios settings;
  if (tcgetattr(master_, &settings) != 0) return std::nullopt;
  return settings;
}

// False once the terminal has no writer any longer (the program has ended) or time is up.
bool TerminalRun::ReadSome(std::chrono::milliseconds limit) {
  pollfd terminal{master_, POLLIN, 0};
  // 0 means time is up and a negative result an error; both end the reading.
  if (poll(&terminal, 1, static_cast<int>(limit.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got == 0) return false;
  // Once the last slave side is closed, Linux fails this read with EIO, which gives false. An
  // interruption gives true, so true does not promise new bytes.
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  output_.append(buffer, static_cast<size_t>(got));
  return true;
}

// The text must end all that has been gathered, not just appear in it. The output comes back
// whether or not the text did, so the caller must check; the reference follows later reads.
const std::string& TerminalRun::ReadUntil(std::string_view text, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!std::string_view(output_).ends_with(text) && Clock::now() < deadline) {
    if (!ReadSome(std::chrono::milliseconds(RemainingMilliseconds(deadline)))) break;
  }
  return output_;
}

bool TerminalRun::WaitUntilWaitingForKey(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const std::optional<termios> settings = CurrentSettings();
    // Leaving canonical mode is the sign that the program wants single keys, since a terminal
    // starts out delivering whole lines.
    if (settings && (settings->c_lflag & ICANON) == 0) return true;
    if (!Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Reaps the child when it has ended and keeps its status for Finish. Finish then skips
// WaitForChild, so the write calls are not counted in that case.
bool TerminalRun::Running() {
  if (child_ <= 0 || ended_) return false;
  if (waitpid(child_, &status_, WNOHANG) == child_) ended_ = true;
  return !ended_;
}

void TerminalRun::Type(std::string_view keys) {
  // Bytes written to the master arrive as typed keys, so a control character can raise a signal if
  // the terminal's settings ask for it.
  EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

pid_t TerminalRun::Program() const {
  if (!own_process_group_) return child_;
  // The program leads its own group, so the group's number is its process number. Until it has
  // taken the foreground, the session leader's group is there and the answer is -1.
  const pid_t foreground = tcgetpgrp(master_);
  return foreground > 0 && foreground != child_ ? foreground : -1;
}

void TerminalRun::Signal(int signal_number) {
  const pid_t program = Program();
  ASSERT_GT(program, 0) << "the program has not started";
  ASSERT_EQ(kill(program, signal_number), 0) << strerror(errno);
}

bool TerminalRun::WaitUntilStopped(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  // The process is looked up once, so the program must be in the foreground before this call.
  const std::string status_file = "/proc/" + std::to_string(Program()) + "/stat";
  while (Clock::now() < deadline) {
    // The state follows the command name, which ends with the last ')'.
    std::ifstream stream(status_file);
    const std::string line(std::istreambuf_iterator<char>(stream), {});
    const size_t name_end = line.rfind(')');
    // In "42 (a b) T 1" the last ')' is at 7 and the state at 9; searching from the end copes with
    // spaces and brackets in the name.
    if (name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'T') {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string TerminalRun::PendingInput() {
  // O_NOCTTY keeps this from becoming the test's controlling terminal, and O_NONBLOCK keeps the
  // reads from waiting.
  const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    ADD_FAILURE() << "cannot open the terminal: " << strerror(errno);
    return "";
  }
  // In canonical mode an unfinished line cannot be read; without it every byte can.
  termios settings;
  tcgetattr(slave, &settings);
  const termios previous = settings;
  settings.c_lflag &= ~(ICANON | ECHO);
  // With both at 0 a read returns at once with what is there, and 0 bytes end the loop. The bytes
  // are taken out, so a second call does not find them.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &settings);
  std::string pending;
  char buffer[256];
  ssize_t got;
  while ((got = read(slave, buffer, sizeof buffer)) > 0) pending.append(buffer, got);
  tcsetattr(slave, TCSANOW, &previous);
  close(slave);
  return pending;
}

RunResult TerminalRun::Finish(std::chrono::milliseconds limit) {
  RunResult result;
  if (child_ <= 0) return result;
  const Clock::time_point deadline = Clock::now() + limit;
  // If Running has already reaped the child, status_ holds its end and there is nothing left to
  // wait for.
  if (!ended_) {
    status_ = WaitForChild(child_, deadline, result);
    ended_ = true;
  }
  // The program has ended: what it wrote is waiting in the terminal.
  while (ReadSome(std::chrono::milliseconds(0))) {
  }
  result.standard_output = output_;
  char buffer[4096];
  ssize_t got;
  // Ends when no process holds the write end any longer; the parent closed its copy after the
  // fork.
  while ((got = read(error_pipe_, buffer, sizeof buffer)) > 0) {
    result.standard_error.append(buffer, static_cast<size_t>(got));
  }
  RecordStatus(status_, result);
  return result;
}

// Compared field by field, since the structure may hold padding or members that do not matter
// here.
bool SameSettings(const termios& left, const termios& right) {
  return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
         left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
         std::equal(std::begin(left.c_cc), std::end(left.c_cc), std::begin(right.c_cc)) &&
         cfgetispeed(&left) == cfgetispeed(&right) && cfgetospeed(&left) == cfgetospeed(&right);
}

int OpenFifoForWriting(const std::string& path, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    // Without blocking, opening a FIFO for writing fails with ENXIO until a reader has it open, so
    // a program that never opens it cannot hang the test. The descriptor stays non-blocking and is
    // the caller's to close; a negative one means another error or time up.
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0 || errno != ENXIO || Clock::now() > deadline) return writer;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {

// Both are views into the parsed output and are valid only as long as it is.
struct ParsedReport {
  std::string_view message;
  std::string_view location;
};

bool IsUpperHexDigit(char character) {
  return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
}

// Peels the report from both ends: "\r\nX in module VELDRIM  at address 0012:00AF\r\n" gives the
// message "X" and the location "0012:00AF". Anything before or after that form is refused.
std::optional<ParsedReport> ParseReport(std::string_view output) {
  constexpr std::string_view kLineEnd = "\r\n";
  constexpr std::string_view kLocationPart = " in module VELDRIM  at address ";
  constexpr size_t kLocationLength = 9;  // SSSS:OOOO
  if (!output.starts_with(kLineEnd) || !output.ends_with(kLineEnd)) return std::nullopt;
  // A lone "\r\n" passes both tests above with the same two characters. 2 - 4 then wraps to a huge
  // count, substr cuts it to the empty rest, and the length check refuses it.
  std::string_view line = output.substr(kLineEnd.size(), output.size() - 2 * kLineEnd.size());
  // Also keeps the subtraction below from wrapping.
  if (line.size() < kLocationPart.size() + kLocationLength) return std::nullopt;
  const std::string_view location = line.substr(line.size() - kLocationLength);
  for (size_t index = 0; index < kLocationLength; ++index) {
    const bool fits = index == 4 ? location[index] == ':' : IsUpperHexDigit(location[index]);
    if (!fits) return std::nullopt;
  }
  line.remove_suffix(kLocationLength);
  if (!line.ends_with(kLocationPart)) return std::nullopt;
  line.remove_suffix(kLocationPart.size());
  // Refuses either character alone as well, so the message is a single line.
  if (line.find_first_of(kLineEnd) != std::string_view::npos) return std::nullopt;
  return ParsedReport{line, location};
}

}  // namespace

::testing::AssertionResult IsErrorReport(std::string_view output, std::string_view message) {
  const std::optional<ParsedReport> report = ParseReport(output);
  if (!report) {
    // PrintToString escapes control characters, so a missing CR or LF can be seen in the failure.
    return ::testing::AssertionFailure()
           << "not an error report: " << ::testing::PrintToString(std::string(output));
  }
  if (report->message != message) {
    return ::testing::AssertionFailure()
           << "the report says \"" << report->message << "\", not \"" << message << "\"";
  }
  return ::testing::AssertionSuccess();
}

std::string ReportLocation(std::string_view output) {
  const std::optional<ParsedReport> report = ParseReport(output);
  // Copied, so the result does not depend on the output. Empty means no report, as a real location
  // has nine characters.
  return report ? std::string(report->location) : std::string();
}

}  // namespace veldrim::end_to_end
