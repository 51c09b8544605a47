/*
 * Has Win32 make the path absolute, then chooses the prefix by how the full path begins.
 */
#include "hosts/windows/long_path.h"

#include <windows.h>

namespace veldrim {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kSharePrefix = L"\\\\";

}  // namespace

std::wstring LongPath(const std::wstring& path) {
  if (path.starts_with(kLongPrefix)) return path;
  std::wstring full;
  // The size asked for, with its terminating zero, or the length written, without it.
  DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  // A result that fits is shorter than the buffer, which ends the loop; a larger one means the
  // path grew between the calls.
  while (length > full.size()) {
    full.resize(length);
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0) return path;
  full.resize(length);
  // Tested before the share prefix, which a device path also begins with.
  if (full.starts_with(kDevicePrefix)) return full;
  if (full.starts_with(kSharePrefix)) {
    // \\server\share\a becomes \\?\UNC\server\share\a.
    return std::wstring(kLongPrefix) + L"UNC\\" + full.substr(kSharePrefix.size());
  }
  return std::wstring(kLongPrefix) + full;
}

}  // namespace veldrim
