#include "hosts/posix/name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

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

// An entry counts even when it is a dangling symbolic link: opening it then says what is wrong.
bool EntryExists(const std::string& directory, std::string_view name) {
  struct stat status;
  return lstat(Join(directory, name).c_str(), &status) == 0;
}

std::optional<std::string> FirstMatchInByteOrder(const std::string& directory,
                                                 std::string_view name) {
  DIR* stream = opendir(directory.c_str());
  if (stream == nullptr) return std::nullopt;
  std::optional<std::string> first;
  while (const dirent* entry = readdir(stream)) {
    const std::string_view candidate = entry->d_name;
    // string_view compares as unsigned bytes, which is the byte order wanted here.
    if (EqualWithoutCase(candidate, name) && (!first || candidate < *first)) {
      first = std::string(candidate);
    }
  }
  closedir(stream);
  return first;
}

}  // namespace

std::string MatchDirectoryEntry(const std::string& directory, std::string_view name) {
  std::string lower = CaseOf(name, &LowerAscii);
  if (EntryExists(directory, lower)) return lower;
  std::string upper = CaseOf(name, &UpperAscii);
  if (EntryExists(directory, upper)) return upper;
  if (std::optional<std::string> other = FirstMatchInByteOrder(directory, name)) return *other;
  return lower;
}

HostPath ResolveDosPath(std::string_view dos_path) {
  HostPath result;
  result.error = kDosPathNotFound;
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
    file = Join(directory, MatchDirectoryEntry(directory, component));
  }
  if (!file) return result;
  result.error = 0;
  result.file = std::move(*file);
  result.directory = std::move(directory);
  return result;
}

}  // namespace veldrim
