#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hosts/hosted/named_files.h"

namespace veldrim {

// What the arguments ask of the program. Its files are white.dat and doom.wad of the current
// directory unless options name others, so the only arguments are options and their values;
// anything else is refused before any file is touched.
struct CommandLine {
  enum class Action { kRun, kDryRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  bool backup = false;  // -b, --backup: copy the target to a new file before the run writes it
  NamedFiles files;     // --list PATH, --target PATH (also --list=PATH, --target=PATH)
  // --lf: a line feed alone ends a line of the list, as CR LF does.
  bool line_feeds_end_lines = false;
  bool quiet = false;    // -q: no notices or warnings on standard error, only why a run failed
  bool verbose = false;  // -v: after a run, what its marks did, on standard error
  bool lumps = false;    // --lumps: a dry run that lists the WAD lumps its marks fall in
  // --explain: a dry run that says on standard output how each record reads and what it does.
  bool explain = false;
  // -j N, --jobs N, --jobs=N: the most threads that marking the list may use, 1 to kMostJobs;
  // none: as many as help. A host that marks on one thread takes it and ignores it.
  std::optional<unsigned> jobs;
  std::string refusal;  // for kRefuse: the line for standard error, which names the argument
};

// `arguments` without the program's name. `windows` also takes "/?" for the usage.
CommandLine ParseCommandLine(std::span<const std::string_view> arguments, bool windows);

// The texts for standard output (usage, version) and standard error (a refused argument: what is
// wrong with it, an unknown option, a value after a switch, bundled letters or a bare name), each
// ending with a line end.
std::string UsageText(bool windows);
std::string VersionText();
std::string RefusalText(std::string_view argument);

// The most threads that -j takes.
inline constexpr unsigned kMostJobs = 1024;

// The exit code of a refused argument.
inline constexpr int kUsageExitCode = 2;

}  // namespace veldrim
