/*
 * Answers questions about files by asking the host afresh at each call, keeping no result between
 * calls. DOS paths go through the platform's Resolve first, and a path that it refuses counts as
 * no file.
 */
#include "hosts/posix/posix_files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "hosts/posix/file_copy.h"
#include "hosts/posix/name_lookup.h"

namespace veldrim {

// lstat does not follow a symbolic link, so a dangling one still counts as an entry.
bool PosixFiles::EntryExists(const std::string& file) const {
  struct stat status;
  return lstat(file.c_str(), &status) == 0;
}

bool PosixFiles::IsDiskFile(std::string_view dos_path) const {
  struct stat status;
  if (dos_.IsStandardInput(dos_path)) {
    return fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode);
  }
  const HostPath path = dos_.Resolve(dos_path);
  if (path.error != DosError::kNone) return false;
  return stat(path.file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::vector<std::string> PosixFiles::OthersOfItsKind(std::string_view dos_path) const {
  const HostPath path = dos_.Resolve(dos_path);
  if (path.error != DosError::kNone) return {};
  const std::string& file = path.file;
  const size_t slash = file.rfind('/');
  // The slash stays with the directory, so a name can be appended directly: "data/a.lst" gives
  // "data/", "a.lst" and ".lst".
  const std::string directory = slash == std::string::npos ? "" : file.substr(0, slash + 1);
  const std::string name = file.substr(directory.size());
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  const std::string extension = name.substr(dot);
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return {};
  std::vector<std::string> others;
  while (const dirent* entry = readdir(listing)) {
    const std::string other = entry->d_name;
    // The size test keeps the subtraction from wrapping and skips a bare ".lst"; "B.LST" matches,
    // as case is ignored.
    if (other == name || other.size() <= extension.size() ||
        strcasecmp(other.c_str() + other.size() - extension.size(), extension.c_str()) != 0) {
      continue;
    }
    struct stat status;
    if (stat((directory + other).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      others.push_back(directory + other);
    }
  }
  closedir(listing);
  // readdir promises no order; sorting makes the result repeatable.
  std::sort(others.begin(), others.end());
  return others;
}

FileCopy PosixFiles::CopyToNewFile(uint16_t handle, const std::string& copy, bool unless_empty) {
  // Unqualified, the name would find this member instead of the free function.
  return veldrim::CopyToNewFile(handle, dos_.FileOf(handle), copy, unless_empty);
}

}  // namespace veldrim
