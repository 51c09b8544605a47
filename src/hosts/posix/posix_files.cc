#include "hosts/posix/posix_files.h"

#include <sys/stat.h>

#include "hosts/posix/file_copy.h"
#include "hosts/posix/name_lookup.h"

namespace veldrim {

bool PosixFiles::EntryExists(const std::string& file) const {
  struct stat status;
  return lstat(file.c_str(), &status) == 0;
}

bool PosixFiles::IsDiskFile(std::string_view dos_path) const {
  const HostPath path = dos_.Resolve(dos_path);
  if (path.error != DosError::kNone) return false;
  struct stat status;
  return stat(path.file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

FileCopy PosixFiles::CopyToNewFile(uint16_t handle, const std::string& copy, bool unless_empty) {
  return veldrim::CopyToNewFile(handle, dos_.FileOf(handle), copy, unless_empty);
}

}  // namespace veldrim
