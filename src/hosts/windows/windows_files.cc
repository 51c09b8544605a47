#include "hosts/windows/windows_files.h"

#include <windows.h>

#include <optional>

#include "hosts/windows/file_copy.h"
#include "hosts/windows/long_path.h"
#include "hosts/windows/text_encoding.h"

namespace veldrim {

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
