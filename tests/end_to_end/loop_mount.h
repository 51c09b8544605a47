#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace veldrim::end_to_end {

// A file system made on a sparse image file and mounted through a loop device on a directory, in
// a mount namespace of its own that a holding process keeps while this object lives; the loop
// device goes with the mount. As with PrivateMount, the test reaches the files through the
// holder's view of the tree and a run joins the namespace with RunOptions::mount_namespace_of.
class LoopMount {
 public:
  // Makes a file system of `type` (by mkfs.TYPE) on an image of `image_bytes` beside `directory`,
  // which must exist, and mounts it there.
  LoopMount(const std::string& directory, const std::string& type, uint64_t image_bytes);
  ~LoopMount();
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  // Why the file system could not be made or mounted; empty once it is.
  const std::string& failure() const { return failure_; }
  pid_t holder() const { return holder_; }
  // The file `name` in the mounted directory, as this process reaches it.
  std::string PathOf(std::string_view name) const;

 private:
  std::string directory_;
  pid_t holder_ = -1;
  int hold_ = -1;  // the holder ends when this is closed
  std::string failure_;
};

}  // namespace veldrim::end_to_end
