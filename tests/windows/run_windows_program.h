#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldrim::windows_tests {

// A fresh directory under GetTempPathW, removed with everything in it afterwards.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring PathOf(std::wstring_view name) const;
  void Write(std::wstring_view name, std::string_view contents) const;
  // The contents, or nothing when the file cannot be read.
  std::optional<std::string> Read(std::wstring_view name) const;
  void SetReadOnly(std::wstring_view name) const;
  // The names of the entries as the file system spells them, sorted.
  std::vector<std::wstring> Names() const;

 private:
  std::wstring path_;
};

// The names and contents of a directory's files, taken at once.
using DirectoryContents = std::vector<std::pair<std::wstring, std::optional<std::string>>>;
DirectoryContents ContentsOf(const TemporaryDirectory& directory);

// The process's working directory for the life of the object.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::wstring& directory);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::wstring previous_;
};

struct ProgramResult {
  std::string standard_output;
  std::string standard_error;
  uint32_t exit_code = 0;
};

// The full path of a program built beside the running test program.
std::wstring ProgramBesideThisOne(std::wstring_view file_name);

// A command line that hands each argument over unchanged (none may hold a double quote).
std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

// The standard input of a run: NUL, a file opened for reading, or a pipe that holds `piped` (at
// most a pipe's buffer) and then ends.
struct ProgramInput {
  std::optional<std::wstring> file;
  std::optional<std::string> piped;
};

// Runs `program` in `directory` with standard input on `input` and standard output and error on
// pipes of their own; returns once it has ended.
ProgramResult RunProgram(const std::wstring& program, const std::wstring& directory,
                         const std::vector<std::wstring>& arguments = {},
                         const ProgramInput& input = {});

// True under wine, whose behaviour differs from Windows in a few places that tests must know.
bool RunningUnderWine();

}  // namespace veldrim::windows_tests
