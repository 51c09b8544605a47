#include "end_to_end/loop_mount.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/superuser.h"

namespace veldrim::end_to_end {

LoopMount::LoopMount(const std::string& directory, const std::string& type, uint64_t image_bytes) {
  failure_ = testing::NeedsSuperuser("mount a file system through a loop device");
  if (!failure_.empty()) return;
  const std::string image = directory + ".img";
  const int file = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0 || ftruncate(file, static_cast<off_t>(image_bytes)) != 0) {
    failure_ = "cannot make the image: " + std::string(strerror(errno));
    if (file >= 0) close(file);
    return;
  }
  close(file);
  const std::string make =
      "mkfs." + type + (type == "ext4" ? " -F" : " -f") + " -q '" + image + "' >/dev/null 2>&1";
  const int made = std::system(make.c_str());
  if (made != 0) {
    failure_ = WIFEXITED(made) && WEXITSTATUS(made) == 127 ? "no mkfs." + type + " here"
                                                           : "mkfs." + type + " failed";
    return;
  }
  mount_.emplace(
      PrivateMount::Command{directory, {"mount", "-t", type, "-o", "loop", image, directory}});
}

}  // namespace veldrim::end_to_end
