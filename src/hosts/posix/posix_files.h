#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/hosted/host_files.h"
#include "hosts/hosted/named_files.h"
#include "hosts/posix/posix_dos.h"

namespace veldrim {

// What the command line does with files beside the run on a POSIX host: it names the run's files
// to the platform, and looks at and copies them by the names and descriptors that the platform
// gives them.
class PosixFiles final : public HostFiles {
 public:
  explicit PosixFiles(PosixDos& dos) : dos_(dos) {}

  void NameFiles(const NamedFiles& files) override { dos_.NameFiles(files); }
  bool EntryExists(const std::string& file) const override;
  // By stat, which follows a symbolic link as the run's open would, and never waits.
  bool IsDiskFile(std::string_view dos_path) const override;
  std::vector<std::string> OthersOfItsKind(std::string_view dos_path) const override;
  FileCopy CopyToNewFile(uint16_t handle, const std::string& copy, bool unless_empty) override;

 private:
  PosixDos& dos_;
};

}  // namespace veldrim
