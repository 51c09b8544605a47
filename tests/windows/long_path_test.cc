// The form of a path that Win32's file calls take at any length.
#include "hosts/windows/long_path.h"

#include <windows.h>

#include <string>

#include "gtest/gtest.h"

namespace veldrim {
namespace {

std::wstring WorkingDirectory() {
  // Asked with size 0, the call returns the length including the final null; the second call
  // returns it without, so the resize drops the null.
  std::wstring directory(GetCurrentDirectoryW(0, nullptr), L'\0');
  directory.resize(GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
  // A drive's root already ends in a backslash.
  if (!directory.ends_with(L'\\')) directory += L'\\';
  return directory;
}

TEST(LongPathTest, RelativePathIsMadeFullAfterThePrefix) {
  EXPECT_EQ(LongPath(L"games/Doom.Wad"), L"\\\\?\\" + WorkingDirectory() + L"games\\Doom.Wad");
  // 301 characters, more than MAX_PATH (260) even before the directory is added.
  const std::wstring deep = std::wstring(150, 'a') + L"\\" + std::wstring(150, 'b');
  EXPECT_EQ(LongPath(deep), L"\\\\?\\" + WorkingDirectory() + deep);
}

TEST(LongPathTest, AbsolutePathKeepsItsDriveAndDropsDots) {
  EXPECT_EQ(LongPath(L"C:\\games\\.\\old\\..\\doom.wad"), L"\\\\?\\C:\\games\\doom.wad");
}

TEST(LongPathTest, ShareTakesTheUncPrefix) {
  EXPECT_EQ(LongPath(L"\\\\server\\share\\doom.wad"), L"\\\\?\\UNC\\server\\share\\doom.wad");
}

TEST(LongPathTest, LongFormAndDevicesAreLeftSo) {
  EXPECT_EQ(LongPath(L"\\\\?\\C:\\doom.wad"), L"\\\\?\\C:\\doom.wad");
  EXPECT_EQ(LongPath(L"\\\\.\\NUL"), L"\\\\.\\NUL");
}

}  // namespace
}  // namespace veldrim
