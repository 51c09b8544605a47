/*
 * Turns the argument list into one CommandLine in a single pass from left to right, opening no
 * file on the way. Each argument is tried as a file option, then as the thread count, then as a
 * switch, and the first one that cannot be used ends the parse with a refusal text. The switch
 * table serves both the parser and RefusalText, which looks in it to tell a misused switch from an
 * unknown option. Help, version and dry run are only noted in the loop and ranked after it, so
 * their order among the arguments does not matter.
 */
#include "hosts/command_line/command_line.h"

#include <algorithm>
#include <optional>

namespace veldrim {
namespace {

// The options that name a file, each followed by its path: "--list PATH" or "--list=PATH".
struct FileOption {
  std::string_view name;
  // A pointer to member, through which the parser stores the path, so one code path serves every
  // row of the table below.
  std::optional<std::string> NamedFiles::*file;
};
constexpr FileOption kFileOptions[] = {{"--list", &NamedFiles::list},
                                       {"--target", &NamedFiles::target}};

// The option of kFileOptions that `argument` is, alone or with its "=PATH".
const FileOption* FileOptionOf(std::string_view argument) {
  for (const FileOption& option : kFileOptions) {
    // The character after the name must be "=", so "--listing" is not taken for "--list". The
    // sizes are compared first, which keeps the index inside the argument.
    if (argument.starts_with(option.name) &&
        (argument.size() == option.name.size() || argument[option.name.size()] == '=')) {
      return &option;
    }
  }
  return nullptr;
}

// The option that takes a number of threads: "-j N", "--jobs N" or "--jobs=N".
constexpr std::string_view kJobsOption = "--jobs";
constexpr std::string_view kJobsLetter = "-j";

// The letter counts only when it stands alone: "-j4" and "-j=4" are not matched here, fall through
// to the switches and are refused as unknown options.
bool IsJobsOption(std::string_view argument) {
  return argument == kJobsLetter ||
         (argument.starts_with(kJobsOption) &&
          (argument.size() == kJobsOption.size() || argument[kJobsOption.size()] == '='));
}

// 1 to kMostJobs in decimal digits, else none.
std::optional<unsigned> JobsOf(std::string_view text) {
  // Four characters hold at most 9999, so the sum below cannot overflow. The limit counts leading
  // zeros too: "0008" is 8, but "00008" is refused.
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned jobs = 0;
  for (const char digit : text) {
    // Signs and blanks end here as well, so "+4" and " 4" give none.
    if (digit < '0' || digit > '9') return std::nullopt;
    jobs = jobs * 10 + static_cast<unsigned>(digit - '0');
  }
  if (jobs == 0 || jobs > kMostJobs) return std::nullopt;
  return jobs;
}

// The options that take no value, each with its one-letter form where it has one.
enum class Switch {
  kHelp,
  kVersion,
  kDryRun,
  kBackup,
  kLineFeeds,
  kQuiet,
  kVerbose,
  kLumps,
  kExplain
};
struct SwitchOption {
  std::string_view name;
  Switch what;
  char letter;  // '\0': none
};
// The row for --help must stay first: the parser takes element 0 for "/?".
constexpr SwitchOption kSwitchOptions[] = {
    {"--help", Switch::kHelp, 'h'},       {"--version", Switch::kVersion, '\0'},
    {"--dry-run", Switch::kDryRun, 'n'},  {"--backup", Switch::kBackup, 'b'},
    {"--lf", Switch::kLineFeeds, '\0'},   {"--quiet", Switch::kQuiet, 'q'},
    {"--verbose", Switch::kVerbose, 'v'}, {"--lumps", Switch::kLumps, '\0'},
    {"--explain", Switch::kExplain, '\0'}};

const SwitchOption* SwitchOptionOf(std::string_view argument) {
  for (const SwitchOption& option : kSwitchOptions) {
    // Without the test for '\0', a dash followed by a NUL character would match the first row that
    // has no letter.
    if (argument == option.name || (option.letter != '\0' && argument.size() == 2 &&
                                    argument[0] == '-' && argument[1] == option.letter)) {
      return &option;
    }
  }
  return nullptr;
}

// Starts from a fresh CommandLine, so a refusal carries none of the options read before it.
CommandLine Refuse(std::string text) {
  CommandLine refused;
  refused.action = CommandLine::Action::kRefuse;
  refused.refusal = std::move(text);
  return refused;
}

// Both parts are free text: `option` is an option's name in most calls, but the words "unknown
// option" where `problem` is the quoted argument.
std::string OptionRefusalText(std::string_view option, std::string_view problem) {
  return "veldrim: " + std::string(option) + " " + std::string(problem) + " (see veldrim --help)\n";
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> arguments, bool windows) {
  CommandLine command_line;
  bool help = false;
  bool version = false;
  bool dry_run = false;
  // Both print their own table on standard output, so one of them only.
  if (std::ranges::find(arguments, "--explain") != arguments.end() &&
      std::ranges::find(arguments, "--lumps") != arguments.end()) {
    // Found before the loop starts, so the order of the two does not matter, and this refusal
    // comes ahead of one for any other argument.
    return Refuse(OptionRefusalText("--explain", "cannot be used with --lumps"));
  }
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    if (const FileOption* option = FileOptionOf(argument)) {
      // Stays none when the option is the last argument and has no "=". "--list=" gives an empty
      // path instead, since substr may start at the very end; both are refused below.
      std::optional<std::string_view> path;
      if (argument.size() > option->name.size()) {
        path = argument.substr(option->name.size() + 1);
      } else if (index + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like: "--list --quiet" names a file
        // "--quiet". Moving the index on keeps the loop from reading the value as an option.
        path = arguments[++index];
      }
      // A second path, or an empty one, leaves it open which file was meant.
      std::optional<std::string>& file = command_line.files.*(option->file);
      if (!path || path->empty()) return Refuse(OptionRefusalText(option->name, "needs a path"));
      if (file) return Refuse(OptionRefusalText(option->name, "is given twice"));
      file = std::string(*path);
      continue;
    }
    if (IsJobsOption(argument)) {
      // The form that the user wrote, so that a refusal names "-j" or "--jobs" accordingly. Its
      // length also finds the value: in "--jobs=8" the text from character 7 on is "8".
      const std::string_view name = argument == kJobsLetter ? kJobsLetter : kJobsOption;
      std::optional<std::string_view> value;
      if (argument.size() > name.size()) {
        value = argument.substr(name.size() + 1);
      } else if (index + 1 < arguments.size()) {
        value = arguments[++index];
      }
      // A filled `jobs` means an earlier option set it, because a value that cannot be read
      // returns at once and never leaves it empty for a second try.
      if (command_line.jobs) return Refuse(OptionRefusalText(name, "is given twice"));
      command_line.jobs = value ? JobsOf(*value) : std::nullopt;
      if (!command_line.jobs) {
        // Covers a missing value as well as a bad one. The text spells out the upper limit, so it
        // has to change together with kMostJobs.
        return Refuse(OptionRefusalText(name, "needs a number of threads from 1 to 1024"));
      }
      continue;
    }
    const SwitchOption* option = SwitchOptionOf(argument);
    // Elsewhere than on Windows "/?" stays unmatched and is refused as an unexpected argument.
    if (option == nullptr && windows && argument == "/?") option = &kSwitchOptions[0];
    // The first stray argument is the one to name; nothing else is done.
    if (option == nullptr) return Refuse(RefusalText(argument));
    switch (option->what) {
      case Switch::kHelp:
        help = true;
        break;
      case Switch::kVersion:
        version = true;
        break;
      case Switch::kDryRun:
        dry_run = true;
        break;
      case Switch::kBackup:
        command_line.backup = true;
        break;
      case Switch::kLineFeeds:
        command_line.line_feeds_end_lines = true;
        break;
      case Switch::kQuiet:
        command_line.quiet = true;
        break;
      case Switch::kVerbose:
        command_line.verbose = true;
        break;
      case Switch::kLumps:
        // Listing the lumps implies a dry run, as --explain does below, so neither needs -n beside
        // it.
        command_line.lumps = dry_run = true;
        break;
      case Switch::kExplain:
        command_line.explain = true;
        dry_run = true;
        break;
    }
  }
  // Help wins over version, and version over a dry run: "-n --version" only asks for the version.
  // This runs after the whole loop, so "--help --bogus" is refused rather than answered with the
  // usage. With none of the three, the action keeps its default, kRun.
  if (help)
    command_line.action = CommandLine::Action::kHelp;
  else if (version)
    command_line.action = CommandLine::Action::kVersion;
  else if (dry_run)
    command_line.action = CommandLine::Action::kDryRun;
  return command_line;
}

std::string UsageText(bool windows) {
  // The leading std::string makes each "+" join strings, as two bare literals cannot be added. The
  // choices by `windows` need their parentheses, because "?:" binds more loosely than "+".
  return std::string("Usage: veldrim [OPTION]...\n") +
         "Writes the mark byte 04h into doom.wad at every byte position that white.dat\n"
         "lists, both in the current directory unless --target and --list name other\n"
         "files. doom.wad is changed in place: never truncated, created when it is\n"
         "missing, grown only for a position past its end.\n"
         "\n"
         "  -n, --dry-run        say what a run would change, and change nothing\n"
         "  -q, --quiet          leave out notices, warnings and progress, never why a\n"
         "                       run failed\n"
         "  -v, --verbose        after a run, say on standard error what its marks did\n"
         "      --lumps          a dry run that lists the WAD lumps the marks fall in\n"
         "  -b, --backup         first copy doom.wad to doom.wad.orig, which must not\n"
         "                       exist yet (with --target PATH: to PATH.orig)\n"
         "      --list PATH      read the list from PATH instead of white.dat\n"
         "                       (--list -: from standard input)\n"
         "      --target PATH    mark PATH instead of doom.wad\n"
         "                       (PATH exactly as given; --list=PATH, --target=PATH too)\n"
         "      --lf             read a line feed alone as a line end, as CR LF is\n"
         "      --explain        dry run: print how each record reads and what it\n"
         "                       would do, one tab-separated line each\n" +
         (windows ? "  -j, --jobs N         taken for scripts made for Linux; this build marks\n"
                    "                       on one thread\n"
                  : "  -j, --jobs N         mark a long list on N threads (1 to 1024, no more\n"
                    "                       than the CPUs; by default as many as help)\n") +
         (windows ? "  -h, --help, /?       show this text\n"
                  : "  -h, --help           show this text\n") +
         "      --version        show the version\n"
         "\n"
         "white.dat holds pairs of numbers: a byte position (the first byte is 1) and a\n"
         "second value, separated by commas or spaces, each pair on a line that ends in\n"
         "CR LF. The second value is read and not used: write 0 (100,0). A list whose\n"
         "numbers a line feed alone, a tab or a NUL would join is refused.\n"
         "A failed run at a terminal waits for a key before it ends; a run whose\n"
         "standard input is not a terminal never waits, nor does one with --list -.\n"
         "Exit status: 0 when every position was marked; else the number of the error\n"
         "reported; 2 for a wrong argument; 65 for a refused list; 80 when the backup\n"
         "exists already, 81 when it cannot be made (the target is unchanged then).\n" +
         (windows ? "README.txt beside the program lists them all, with every message.\n"
                  : "The manual page veldrim(1) and the README list them all, with every\n"
                    "message (installed: /usr/share/doc/veldrim/README.md.gz).\n");
}

// VELDRIM_VERSION has to be a string literal, since it is joined to its neighbours by mere
// adjacency.
std::string VersionText() { return "veldrim " VELDRIM_VERSION "\n"; }

// Sorts the argument by its shape: two dashes, then a dash with several letters, then a dash with
// one, and last a bare name. A lone "-" is too short for the dash cases and counts as a bare name.
std::string RefusalText(std::string_view argument) {
  const std::string quoted = "'" + std::string(argument) + "'";
  if (argument.starts_with("--")) {
    const size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    // "--quiet=1" is told that --quiet takes no value, while "--bogus=1" is quoted whole as
    // unknown. Without "=", `name` is the whole argument and the first test fails.
    if (equals != std::string_view::npos && SwitchOptionOf(name) != nullptr) {
      return OptionRefusalText(name, "takes no value");
    }
    return OptionRefusalText("unknown option", quoted);
  }
  if (argument.size() > 2 && argument[0] == '-') {
    // "-qv": every letter an option's, written together as other tools take them.
    std::string apart;
    for (const char letter : argument.substr(1)) {
      // Ends in a NUL so that it converts both to the view that the lookup takes and to the string
      // added below.
      const char option[] = {'-', letter, '\0'};
      // One letter outside the switch table makes the whole argument unknown: "-qv" is answered
      // with "-q -v", but "-qx" is not split, nor is "-nj", as -j is not a switch.
      if (SwitchOptionOf(option) == nullptr) return OptionRefusalText("unknown option", quoted);
      apart += (apart.empty() ? "" : " ") + std::string(option);
    }
    return "veldrim: short options are not bundled: write " + apart + "\n";
  }
  if (argument.size() == 2 && argument[0] == '-')
    return OptionRefusalText("unknown option", quoted);
  return "veldrim: unexpected argument " + quoted +
         " (to name the files, use --list and --target; see veldrim --help)\n";
}

}  // namespace veldrim
