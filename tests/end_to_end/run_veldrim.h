#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"

namespace veldrim::end_to_end {

// Makes the file at `path` hold exactly `contents`, with `mode`; a failure fails the test.
void WriteFile(const std::string& path, std::string_view contents, mode_t mode = 0644);
std::string ReadFile(const std::string& path);

// Why a run refuses the target `name` that its owner may not write: the system refuses anyone but
// the superuser, whom the program refuses by the file's mode.
std::string ReadOnlyTargetReason(std::string_view name);

// What a run that changes nothing must leave as it was: a file's bytes, the time of its last
// change and its mode (of the entry itself, a link not followed).
struct FileStamp {
  std::string bytes;
  timespec modified{};
  mode_t mode = 0;
};
FileStamp StampOf(const std::string& path);
// Fails the test where the file at `path` no longer has the stamp `before`.
void ExpectUnchanged(const FileStamp& before, const std::string& path);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(std::string_view name) const;
  void Write(std::string_view name, std::string_view contents, mode_t mode = 0644) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // The names of the entries, sorted in byte order.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

// What a run may not change: the entries' names and every file but the target "doom.wad" (in any
// case). Taken before the run, checked after it.
class DirectorySnapshot {
 public:
  explicit DirectorySnapshot(const ScratchDirectory& directory);
  // Fails the test when a run created anything but "doom.wad", removed anything, or changed any
  // file but the target.
  void ExpectOnlyTargetChanged() const;

 private:
  const ScratchDirectory& directory_;
  std::vector<std::string> names_;
  std::vector<std::pair<std::string, std::string>> contents_;
};

// How a run ended: its exit code, or the signal that ended it.
struct RunResult {
  std::string standard_output;
  std::string standard_error;
  int exit_code = -1;  // -1 when the process did not exit by itself
  int signal = 0;
  bool timed_out = false;
  // The write system calls of the run (write, pwrite and their kin), as the kernel counted them;
  // none where it keeps no such account.
  std::optional<uint64_t> write_calls;
};

struct RunOptions {
  // RLIMIT_FSIZE of the run, set between fork and exec.
  std::optional<rlim_t> file_size_limit;
  // The run's standard input: this file, else /dev/null.
  std::optional<std::string> standard_input_file;
  // The run's standard input: a pipe that holds these bytes (at most a pipe's buffer) and then
  // ends; in place of the file.
  std::optional<std::string> standard_input_bytes;
  // The reading end of standard output is closed before the run writes anything.
  bool standard_output_closed = false;
  // The run's standard output: this file, opened for writing, in place of the pipe.
  std::optional<std::string> standard_output_file;
  // Standard descriptors (0, 1, 2) that the run starts without.
  std::vector<int> closed_descriptors;
  // RLIMIT_NOFILE of the run.
  std::optional<rlim_t> open_file_limit;
  // RLIMIT_AS of the run, in bytes.
  std::optional<rlim_t> address_space_limit;
  // The program's arguments, after its name.
  std::vector<std::string> arguments;
  // The run joins the mount namespace of this process before it goes to its directory.
  std::optional<pid_t> mount_namespace_of;
  // Signals that the run starts with ignored, as a parent can leave them.
  std::vector<int> ignored_signals;
  // The run's user and group, both this number (the superuser can take any).
  std::optional<uid_t> user;
  // Called with the run's process id as soon as it has started.
  std::function<void(pid_t)> started;
  // The run is killed when it takes longer.
  std::chrono::seconds time_limit{60};
};

// Runs the program in `directory` with standard output and standard error on separate pipes.
RunResult RunVeldrim(const std::string& directory, const RunOptions& options = {});

// The program on a pseudo-terminal, output post-processing off so that bytes arrive unchanged.
// Standard input and output are the terminal unless one of them is redirected to a file;
// standard error goes to a pipe, unless it is kept on the terminal too.
class TerminalRun {
 public:
  enum class Redirect {
    kNone,
    kStandardInputFromFile,
    kStandardOutputToFile,
    kStandardErrorOnTheTerminal
  };

  // With `own_process_group` the program runs in a process group of its own below the terminal's
  // session leader, as a job-control shell starts it, so that the terminal's stop signals can
  // stop it; otherwise it is the session leader itself. It starts with `ignored_signals` ignored,
  // as nohup starts a program, and with `arguments` after its name.
  TerminalRun(const std::string& directory, Redirect redirect = Redirect::kNone,
              const std::string& redirect_file = "", bool own_process_group = false,
              const std::vector<int>& ignored_signals = {},
              const std::vector<std::string>& arguments = {});
  ~TerminalRun();
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  bool started() const { return child_ > 0; }
  // The terminal's settings as they were before the program started.
  const termios& settings_before() const { return settings_before_; }
  std::optional<termios> CurrentSettings() const;

  // Reads the terminal's output until it ends with `text`, the program closes the terminal or
  // `limit` passes; gives back all output read so far.
  const std::string& ReadUntil(std::string_view text,
                               std::chrono::milliseconds limit = std::chrono::seconds(20));
  // True once the terminal is in non-canonical mode, that is, the program waits for a key.
  bool WaitUntilWaitingForKey(std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool Running();
  void Type(std::string_view keys);
  // Sends the signal to the program.
  void Signal(int signal_number);
  // True once the program is stopped (by a stop signal), false when `limit` passes first.
  bool WaitUntilStopped(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The bytes waiting in the terminal's input for whatever reads it next, in any mode.
  std::string PendingInput();
  // Waits for the end of the program (killing it after `limit`) and reads the rest of its output.
  RunResult Finish(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  bool ReadSome(std::chrono::milliseconds limit);

  // The program's process: the foreground process group of the terminal.
  pid_t Program() const;

  int master_ = -1;
  int error_pipe_ = -1;
  pid_t child_ = -1;
  bool own_process_group_ = false;
  bool ended_ = false;
  int status_ = 0;
  termios settings_before_{};
  std::string output_;
};

bool SameSettings(const termios& left, const termios& right);

// Opens the FIFO for writing once a reader has it open, never blocking: -1 when no reader came
// within `limit`.
int OpenFifoForWriting(const std::string& path, std::chrono::milliseconds limit);

// The program's one-line error report: CR LF, the message, " in module VELDRIM  at address ",
// segment and offset as four upper-case hexadecimal digits each, CR LF.
::testing::AssertionResult IsErrorReport(std::string_view output, std::string_view message);
// The "SSSS:OOOO" of a report, empty when `output` is none.
std::string ReportLocation(std::string_view output);

inline constexpr std::string_view kExitPrompt = "\r\nHit any key to return to system";

}  // namespace veldrim::end_to_end
