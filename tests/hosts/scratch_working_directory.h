#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "gtest/gtest.h"
#include "support/temporary_directory.h"

namespace veldrim::testing {

// A fresh temporary directory, the working directory while this object lives: the host platform
// sees it as the root of drive C:. Removed with everything in it afterwards.
class ScratchWorkingDirectory {
 public:
  explicit ScratchWorkingDirectory(std::string_view prefix)
      : path_(MakeTemporaryDirectory(prefix)),
        previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    ready_ = !path_.empty() && previous_ >= 0 && chdir(path_.c_str()) == 0;
  }
  ~ScratchWorkingDirectory() {
    if (previous_ >= 0) {
      if (fchdir(previous_) != 0) ADD_FAILURE() << "cannot go back to the working directory";
      close(previous_);
    }
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchWorkingDirectory(const ScratchWorkingDirectory&) = delete;
  ScratchWorkingDirectory& operator=(const ScratchWorkingDirectory&) = delete;

  bool ready() const { return ready_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int previous_;
  bool ready_ = false;
};

// Makes the file `name` hold exactly `contents`, with `mode`.
inline ::testing::AssertionResult WriteFile(const std::string& name, std::string_view contents,
                                            mode_t mode = 0644) {
  {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!file.good()) return ::testing::AssertionFailure() << "cannot write " << name;
  }
  if (chmod(name.c_str(), mode) != 0) return ::testing::AssertionFailure() << "chmod " << name;
  return ::testing::AssertionSuccess();
}

inline std::string FileContents(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace veldrim::testing
