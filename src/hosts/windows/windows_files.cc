#include "hosts/windows/windows_files.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "hosts/windows/file_copy.h"
#include "hosts/windows/long_path.h"
#include "hosts/windows/text_encoding.h"

namespace veldrim {

namespace {

// Whether two names are the same to Windows, which compares them without regard to case.
bool SameName(std::wstring_view one, std::wstring_view other) {
  return CompareStringOrdinal(one.data(), static_cast<int>(one.size()), other.data(),
                              static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

// Whether the entry of `path`, found in a listing with `attributes`, is a file; a symbolic link
// or junction is what it leads to.
bool IsFile(const std::wstring& path, DWORD attributes) {
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool found = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  return found && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::vector<std::string> WindowsFiles::OthersOfItsKind(std::string_view dos_path) const {
  const std::optional<std::wstring> file = dos_.FileOf(dos_path);
  if (!file) return {};
  const std::wstring path = LongPath(*file);
  if (path.starts_with(L"\\\\.\\")) return {};
  const size_t separator = path.find_last_of(L"\\/");
  const std::wstring directory =
      separator == std::wstring::npos ? L"" : path.substr(0, separator + 1);
  const std::wstring name = path.substr(directory.size());
  const size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos || dot == 0) return {};
  const std::wstring_view extension = std::wstring_view{name}.substr(dot);
  // Each is named with the directory as the target is named to the user.
  const std::string shown = dos_.HostName(dos_path);
  const size_t shown_separator = shown.find_last_of("\\/:");
  const std::string shown_directory =
      shown_separator == std::string::npos ? "" : shown.substr(0, shown_separator + 1);
  // Every entry, not those of a pattern "*.wad", which would match the short names too.
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileExW((directory + L"*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::vector<std::string> others;
  do {
    const std::wstring_view other = entry.cFileName;
    if (other.size() <= extension.size() || SameName(other, name) ||
        !SameName(other.substr(other.size() - extension.size()), extension) ||
        !IsFile(directory + entry.cFileName, entry.dwFileAttributes)) {
      continue;
    }
    others.push_back(shown_directory + NarrowText(other, CodePage::kUtf8));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(others.begin(), others.end());
  return others;
}

void WindowsFiles::NameFiles(const NamedFiles& files) { dos_.NameFiles(files); }

bool WindowsFiles::EntryExists(const std::string& file) const {
  return GetFileAttributesW(LongPath(WideText(file, CodePage::kUtf8)).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

bool WindowsFiles::IsDiskFile(std::string_view dos_path) const {
  if (dos_.IsStandardInput(dos_path)) {
    return GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_DISK;
  }
  const std::optional<std::wstring> file = dos_.FileOf(dos_path);
  if (!file) return false;
  const std::wstring path = LongPath(*file);
  if (path.starts_with(L"\\\\.\\")) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

FileCopy WindowsFiles::CopyToNewFile(uint16_t handle, const std::string& copy, bool unless_empty) {
  const std::optional<WindowsDos::DiskFile> source = dos_.DiskFileOf(handle);
  if (!source) return {FileCopy::Outcome::kFailed, "is not a file on a disk"};
  return veldrim::CopyToNewFile(source->handle, LongPath(source->file),
                                LongPath(WideText(copy, CodePage::kUtf8)), unless_empty);
}

}  // namespace veldrim
