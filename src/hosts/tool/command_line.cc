#include "hosts/tool/command_line.h"

namespace veldrim {

CommandLine ParseCommandLine(std::span<const std::string_view> arguments, bool windows) {
  CommandLine command_line;
  bool help = false;
  bool version = false;
  bool dry_run = false;
  for (const std::string_view argument : arguments) {
    if (argument == "-h" || argument == "--help" || (windows && argument == "/?")) {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "-n" || argument == "--dry-run") {
      dry_run = true;
    } else if (argument == "--lf") {
      command_line.line_feeds_end_lines = true;
    } else if (argument == "-q" || argument == "--quiet") {
      command_line.quiet = true;
    } else if (argument == "-v" || argument == "--verbose") {
      command_line.verbose = true;
    } else {
      // The first stray argument is the one to name; nothing else is done.
      CommandLine refused;
      refused.action = CommandLine::Action::kRefuse;
      refused.refused_argument = std::string(argument);
      return refused;
    }
  }
  if (help)
    command_line.action = CommandLine::Action::kHelp;
  else if (version)
    command_line.action = CommandLine::Action::kVersion;
  else if (dry_run)
    command_line.action = CommandLine::Action::kDryRun;
  return command_line;
}

std::string UsageText(bool windows) {
  return std::string("Usage: veldrim [OPTION]...\n") +
         "Writes the mark byte 04h into doom.wad at every byte position that white.dat\n"
         "lists, both in the current directory. doom.wad is changed in place: never\n"
         "truncated, created when it is missing, grown only for a position past its end.\n"
         "\n"
         "  -n, --dry-run  read white.dat and say what a run would change; change nothing\n"
         "  -q, --quiet    leave out notices and warnings; a failure is still explained\n"
         "  -v, --verbose  after a run, say on standard error what its marks did\n"
         "      --lf       read a line feed alone as a line end, as CR LF is\n" +
         (windows ? "  -h, --help, /? show this text\n" : "  -h, --help     show this text\n") +
         "      --version  show the version\n"
         "\n"
         "white.dat holds pairs of numbers: a byte position (the first byte is 1) and a\n"
         "second value, separated by commas or spaces, each pair on a line ending in\n"
         "CR LF. A list whose numbers a line feed alone, a tab or a NUL would join is\n"
         "refused.\n"
         "Exit status: 0 when every position was marked; else the number of the error\n"
         "reported; 2 for a wrong argument; 65 for a refused list. " +
         (windows
              ? "The README lists\nthem all, with every message.\n"
              : "The manual page\nveldrim(1) and the README list them all, with every message.\n");
}

// VELDRIM_VERSION must be a macro for a string literal, as it is joined to its neighbours at
// compile time.
std::string VersionText() { return "veldrim " VELDRIM_VERSION "\n"; }

std::string RefusalText(std::string_view argument) {
  return "veldrim: unexpected argument '" + std::string(argument) +
         "' (veldrim takes its files from the current directory; see veldrim --help)\n";
}

}  // namespace veldrim
