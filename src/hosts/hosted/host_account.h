#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_constants.h"

namespace veldrim {

// A host's own account of a failed file call, in its terms rather than DOS's.
struct HostFailure {
  std::string file;    // as the host names it: "doom.wad", "games/DOOM.WAD"
  std::string reason;  // "No such file or directory", "read-only (no owner write permission)"
};

// What a host can tell of itself for the diagnostics of a run, and what it refuses for a dry run.
class HostAccount {
 public:
  // The last file call that failed, unless a later open, create, read or write succeeded.
  virtual std::optional<HostFailure> LastFailure() const = 0;
  // How the host names the file of a qualified DOS path, found or not.
  virtual std::string HostName(std::string_view dos_path) const = 0;
  // The dry run opens for reading what a run would open for writing. Where the host would refuse
  // that open for writing because this process has the same file open under another handle, this
  // refuses the open of `handle` as well: it closes the handle, records the refusal as the open's
  // own (the last failure, the extended error) and gives back its DOS error code; none when the
  // open may stand. A host that lets a file be read and written through two handles refuses
  // nothing.
  virtual DosError RefuseWriting(uint16_t /*handle*/) { return DosError::kNone; }
  // The length of the disk file open on `handle`; nothing for a device, or where the host cannot
  // tell.
  virtual std::optional<uint64_t> FileLength(uint16_t /*handle*/) const { return std::nullopt; }

  // What a byte written at `offset` of the disk file open on `handle` would find there, read by
  // the host itself (never through a second open of the run's), so that a handle open for writing
  // only can be looked into too.
  struct ByteFound {
    enum class Kind : uint8_t {
      kByte,        // `byte` is there
      kPastTheEnd,  // the file ends at or before `offset`
      kUnread,      // the file holds a byte there, which the host cannot read
    };
    Kind kind = Kind::kUnread;
    uint8_t byte = 0;
  };
  virtual ByteFound ByteAt(uint16_t /*handle*/, uint64_t /*offset*/) { return {}; }

 protected:
  ~HostAccount() = default;
};

}  // namespace veldrim
