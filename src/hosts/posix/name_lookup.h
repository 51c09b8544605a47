#pragma once

#include <string>
#include <string_view>

#include "platform/dos_constants.h"

namespace veldrim {

// Where a qualified DOS path (C:\GAMES\DOOM.WAD) lies on the host, whose working directory is the
// root of drive C:.
struct HostPath {
  DosError error = DosError::kNone;  // the DOS error code when the path cannot name a file here
  std::string file;                  // relative to the working directory, e.g. "games/doom.wad"
  std::string directory;             // the directory that holds the file, "." at the root
  // With the error DosError::kGeneralFailure: why `directory` could not be listed to find the
  // spelling of the name that ends `file`, which is given in lower case.
  int listing_error = 0;
};

// Resolves every component of `dos_path` with `MatchDirectoryEntry`. Another drive than C:, a
// path without a file name and the components "." and ".." (which would leave the drive) are path
// not found; a component that cannot be matched for want of a listing is general failure (1Fh),
// which no file call takes for a missing file. Whether the file and its directories exist is left
// to the call that uses the path.
HostPath ResolveDosPath(std::string_view dos_path);

// The spelling under which a name is found in a directory.
struct EntryMatch {
  std::string name;
  // errno when neither the lower- nor the upper-case spelling is there and the directory cannot be
  // listed to look for another: then `name` is a guess that may miss a file spelled otherwise.
  int listing_error = 0;
};

// The spelling under which `name` is found in `directory`, compared without regard to case: the
// all-lower-case spelling first (the program's own names are lower case), then the all-upper-case
// one, then the first other match in byte order, so that the choice never depends on the order of
// the directory. Any entry counts, a directory or a dangling link too. A name that matches nothing
// is used in lower case, so that a created file is named "doom.wad".
EntryMatch MatchDirectoryEntry(const std::string& directory, std::string_view name);

}  // namespace veldrim
