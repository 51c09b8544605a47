#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "end_to_end/private_mount.h"

namespace veldrim::end_to_end {

// A file system made on a sparse image file and mounted through a loop device on a directory, in
// a private mount namespace (PrivateMount) that lives as long as this object; the loop device goes
// with the mount.
class LoopMount {
 public:
  // Makes a file system of `type` (by mkfs.TYPE) on an image of `image_bytes` beside `directory`,
  // which must exist, and mounts it there.
  LoopMount(const std::string& directory, const std::string& type, uint64_t image_bytes);

  // Why the file system could not be made or mounted; empty once it is.
  const std::string& failure() const { return mount_ ? mount_->failure() : failure_; }
  pid_t holder() const { return mount_ ? mount_->holder() : -1; }
  // The file `name` in the mounted directory, as this process reaches it.
  std::string PathOf(std::string_view name) const { return mount_->PathOf(name); }

 private:
  std::string failure_;  // before the mount
  std::optional<PrivateMount> mount_;
};

// A file system of `type` mounted privately on `directory`: tmpfs as it is, the others made on a
// sparse image and mounted through a loop device (xfs needs 300 MB at least).
class MountedFileSystem {
 public:
  MountedFileSystem(const std::string& directory, const std::string& type) {
    if (type == "tmpfs") {
      tmpfs_.emplace(directory, type, "");
    } else {
      loop_.emplace(directory, type, uint64_t{320} << 20);
    }
  }
  const std::string& failure() const { return tmpfs_ ? tmpfs_->failure() : loop_->failure(); }
  pid_t holder() const { return tmpfs_ ? tmpfs_->holder() : loop_->holder(); }
  std::string PathOf(std::string_view name) const {
    return tmpfs_ ? tmpfs_->PathOf(name) : loop_->PathOf(name);
  }

 private:
  std::optional<PrivateMount> tmpfs_;
  std::optional<LoopMount> loop_;
};

}  // namespace veldrim::end_to_end
