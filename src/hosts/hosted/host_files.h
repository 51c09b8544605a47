#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/hosted/named_files.h"

namespace veldrim {

// How a copy of a file came out.
struct FileCopy {
  enum class Outcome {
    kMade,    // the copy holds every byte of the file
    kEmpty,   // none made: the file holds nothing, and no copy of an empty file was asked for
    kExists,  // none made: an entry of that name is there already, and is left as it is
    kFailed,  // none made, and nothing of it is left: `reason` says why
  };
  Outcome outcome = Outcome::kMade;
  // For kFailed, in the system's words ("No space left on device") or the host's ("is not a
  // regular file").
  std::string reason;
};

// What a command-line host does with files beside the services of the run. Files are named as
// HostAccount::HostName names them.
class HostFiles {
 public:
  // From now on the run's list and target are the files that `files` names, where it names them.
  virtual void NameFiles(const NamedFiles& files) = 0;
  // Whether an entry of that name is there, a dangling symbolic link too.
  virtual bool EntryExists(const std::string& file) const = 0;
  // Whether the file that the qualified DOS path names is a regular disk file, found without
  // opening it (an open of a FIFO would wait for its writer); false where it is missing, another
  // kind of file, or the host cannot tell.
  virtual bool IsDiskFile(std::string_view /*dos_path*/) const { return false; }
  // The other regular files in the directory of the file that the qualified DOS path names whose
  // names end in the same extension, in any case ("DOOM2.WAD" beside "doom.wad"), each named as
  // that file is (with its directory as given), in the order of their names; none where the host
  // cannot tell.
  virtual std::vector<std::string> OthersOfItsKind(std::string_view /*dos_path*/) const {
    return {};
  }
  // Copies the regular file open as `handle` into a new file `copy`, its permissions kept. An
  // entry that is there already is never replaced, nor followed when it is a link; a copy that
  // fails half-way is removed. With `unless_empty`, an empty file is not copied.
  virtual FileCopy CopyToNewFile(uint16_t handle, const std::string& copy, bool unless_empty) = 0;

 protected:
  ~HostFiles() = default;
};

}  // namespace veldrim
