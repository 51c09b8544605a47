#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldrim {

// A host's own account of a failed file call, in its terms rather than DOS's.
struct HostFailure {
  std::string file;    // as the host names it: "doom.wad", "games/DOOM.WAD"
  std::string reason;  // "No such file or directory", "read-only (no owner write permission)"
};

// What a host can tell of itself for the diagnostics of a run.
class HostAccount {
 public:
  // The last file call that failed, unless a later open, create, read or write succeeded.
  virtual std::optional<HostFailure> LastFailure() const = 0;
  // How the host names the file of a qualified DOS path, found or not.
  virtual std::string HostName(std::string_view dos_path) const = 0;

 protected:
  ~HostAccount() = default;
};

// Where the host writes a text: its standard output or its standard error.
class TextOutput {
 public:
  // Writes all of `text`: nothing, or why it could not, in the system's words ("No space left on
  // device"); what the output took before it failed stays written.
  virtual std::optional<std::string> Write(std::string_view text) = 0;

 protected:
  ~TextOutput() = default;
};

}  // namespace veldrim
