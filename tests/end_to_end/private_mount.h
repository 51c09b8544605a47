#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace veldrim::end_to_end {

// A file system mounted on a directory in a mount namespace of its own, which a holding process
// keeps while this object lives. The test reaches the files through the holder's view of the tree
// (/proc/PID/root); a run joins the namespace with RunOptions::mount_namespace_of.
class PrivateMount {
 public:
  // Mounts a file system of `type` with `options` on `directory`, which must exist.
  PrivateMount(const std::string& directory, const std::string& type, const std::string& options);
  // Mounts the file or directory `source` on `target` as well (a bind mount); both must exist.
  struct Bind {
    std::string source;
    std::string target;
  };
  explicit PrivateMount(const Bind& bind);
  // Runs the mount(8) command line `words` in the namespace to mount `directory`.
  struct Command {
    std::string directory;
    std::vector<std::string> words;
  };
  explicit PrivateMount(const Command& command);
  ~PrivateMount();
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;

  // Why the file system could not be mounted; empty once it is.
  const std::string& failure() const { return failure_; }
  pid_t holder() const { return holder_; }
  // The file `name` in the mounted directory, as this process reaches it.
  std::string PathOf(std::string_view name) const;

 private:
  // `mount_in_namespace` runs in the holder, in its new namespace: it mounts and gives back what
  // went wrong, or null. It may not allocate.
  template <typename Mount>
  void Start(const Mount& mount_in_namespace);

  std::string directory_;
  pid_t holder_ = -1;
  int hold_ = -1;  // the holder ends when this is closed
  std::string failure_;
};

}  // namespace veldrim::end_to_end
