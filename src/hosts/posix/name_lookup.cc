#include "hosts/posix/name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/dos_services.h"

namespace veldrim {
namespace {

// DOS names are upper-cased in ASCII only; other bytes must match exactly.
char LowerAscii(char character) {
  return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                              : character;
}

char UpperAscii(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

std::string CaseOf(std::string_view name, char (*convert)(char)) {
  std::string converted(name);
  for (char& character : converted) character = convert(character);
  return converted;
}

bool EqualWithoutCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (size_t index = 0; index < left.size(); ++index) {
    if (LowerAscii(left[index]) != LowerAscii(right[index])) return false;
  }
  return true;
}

std::string Join(const std::string& directory, std::string_view name) {
  if (directory == ".") return std::string(name);
  return directory + "/" + std::string(name);
}

// 0 when the entry is there, even as a dangling symbolic link (opening it then says what is
// wrong), else why not.
int EntryError(const std::string& directory, std::string_view name) {
  struct stat status;
  return lstat(Join(directory, name).c_str(), &status) == 0 ? 0 : errno;
}

struct Listing {
  std::optional<std::string> first;  // the first match in byte order
  int error = 0;                     // errno when the directory could not be read
};

Listing FirstMatchInByteOrder(const std::string& directory, std::string_view name) {
  DIR* stream = opendir(directory.c_str());
  if (stream == nullptr) return {std::nullopt, errno};
  Listing listing;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view candidate = entry->d_name;
    // string_view compares as unsigned bytes, which is the byte order wanted here.
    if (EqualWithoutCase(candidate, name) && (!listing.first || candidate < *listing.first)) {
      listing.first = std::string(candidate);
    }
  }
  closedir(stream);
  return listing;
}

// A listing that fails because the directory is missing, or because the process has no
// descriptor left, hides nothing: the open of the name meets the same failure.
bool ListingMayHideAFile(int error_number) {
  return error_number != 0 && error_number != ENOENT && error_number != ENOTDIR &&
         error_number != EMFILE && error_number != ENFILE;
}

}  // namespace

EntryMatch MatchDirectoryEntry(const std::string& directory, std::string_view name) {
  std::string lower = CaseOf(name, &LowerAscii);
  const int lower_error = EntryError(directory, lower);
  if (lower_error == 0) return {lower};
  std::string upper = CaseOf(name, &UpperAscii);
  const int upper_error = EntryError(directory, upper);
  if (upper_error == 0) return {upper};
  const Listing listing = FirstMatchInByteOrder(directory, name);
  if (listing.first) return {*listing.first};
  // Only a directory that can be searched tells that both spellings are absent; one that cannot
  // be searched refuses the open of any name in it anyway.
  const bool absent = lower_error == ENOENT && upper_error == ENOENT;
  return {lower, absent && ListingMayHideAFile(listing.error) ? listing.error : 0};
}

HostPath ResolveDosPath(std::string_view dos_path) {
  HostPath result;
  result.error = DosError::kPathNotFound;
  // A zero byte ends a DOS path.
  dos_path = dos_path.substr(0, dos_path.find('\0'));
  if (dos_path.size() < 2 || dos_path[1] != ':' || LowerAscii(dos_path[0]) != 'c') return result;

  std::string directory = ".";
  std::string_view rest = dos_path.substr(2);
  std::optional<std::string> file;
  while (!rest.empty()) {
    const size_t separator = rest.find_first_of("\\/");
    const std::string_view component = rest.substr(0, separator);
    rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    if (component.empty()) continue;
    if (component == "." || component == "..") return result;
    if (file) directory = *file;
    EntryMatch match = MatchDirectoryEntry(directory, component);
    file = Join(directory, match.name);
    if (match.listing_error != 0) {
      result.error = DosError::kGeneralFailure;
      result.file = std::move(*file);
      result.directory = std::move(directory);
      result.listing_error = match.listing_error;
      return result;
    }
  }
  if (!file) return result;
  result.error = DosError::kNone;
  result.file = std::move(*file);
  result.directory = std::move(directory);
  return result;
}

}  // namespace veldrim
