#pragma once

#include <span>
#include <string>
#include <string_view>

namespace veldrim {

// What the arguments ask of the program. It takes its files from the current directory, so the
// only arguments are options; anything else is refused before any file is touched.
struct CommandLine {
  enum class Action { kRun, kDryRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  std::string refused_argument;  // for kRefuse: the first argument that is none of the options
  // --lf: a line feed alone ends a line of the list, as CR LF does.
  bool line_feeds_end_lines = false;
  bool quiet = false;    // -q: no notices or warnings on standard error, only why a run failed
  bool verbose = false;  // -v: after a run, what its marks did, on standard error
};

// `arguments` without the program's name. `windows` also takes "/?" for the usage.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments, bool windows);

// The texts for standard output (usage, version) and standard error (a refused argument), each
// ending with a line end.
std::string UsageText(bool windows);
std::string VersionText();
std::string RefusalText(std::string_view argument);

// The exit code of a refused argument.
inline constexpr int kUsageExitCode = 2;

}  // namespace veldrim
