#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/hosted/host_files.h"
#include "hosts/hosted/named_files.h"
#include "hosts/windows/windows_dos.h"

namespace veldrim {

// What the command line does with files beside the run as a Win32 console program: it names the
// run's files to the platform, and looks at and copies them by the names and handles that the
// platform gives them.
class WindowsFiles final : public HostFiles {
 public:
  explicit WindowsFiles(WindowsDos& dos) : dos_(dos) {}

  void NameFiles(const NamedFiles& files) override;
  // By the file's attributes, which follow a symbolic link as the run's open would; a name in the
  // device namespace (NUL, CON, \\.\pipe\...) is never a disk file, nor looked at.
  bool IsDiskFile(std::string_view dos_path) const override;
  // By its attributes: an entry that cannot be read so counts as missing.
  bool EntryExists(const std::string& file) const override;
  // By a listing of the whole directory, the names compared without regard to case as Windows
  // compares them; a symbolic link counts by what it leads to.
  std::vector<std::string> OthersOfItsKind(std::string_view dos_path) const override;
  // Only a disk file is copied.
  FileCopy CopyToNewFile(uint16_t handle, const std::string& copy, bool unless_empty) override;

 private:
  WindowsDos& dos_;
};

}  // namespace veldrim
