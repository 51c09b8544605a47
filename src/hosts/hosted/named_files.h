#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldrim {

// The qualified names that the run opens its two files by.
inline constexpr std::string_view kListDosPath = "C:\\WHITE.DAT";
inline constexpr std::string_view kTargetDosPath = "C:\\DOOM.WAD";

// "--list -": the list is the process's standard input, open already, as Unix tools read "-".
// The host names it so to the user.
inline constexpr std::string_view kStandardInputPath = "-";
inline constexpr std::string_view kStandardInputName = "standard input";

// The run's files as the command line names them (--list, --target): a path given there is the
// file, taken exactly as given, relative to the working directory or absolute; a file without one
// is looked up by its own name in the working directory.
struct NamedFiles {
  std::optional<std::string> list;
  std::optional<std::string> target;

  // The path given for the file that the run opens as `dos_path`, if any.
  const std::string* PathOf(std::string_view dos_path) const {
    if (dos_path == kListDosPath && list) return &*list;
    if (dos_path == kTargetDosPath && target) return &*target;
    return nullptr;
  }
  // Whether the run's open of `dos_path` takes the host's standard input rather than a path: a
  // file named "-" is still reached as "./-".
  bool IsStandardInput(std::string_view dos_path) const {
    return dos_path == kListDosPath && list && *list == kStandardInputPath;
  }
};

}  // namespace veldrim
