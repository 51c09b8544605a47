// The Windows tests' main. Started with "--console-host EVENT [DIRECTORY]" the program is instead
// the console host of a test (attached_console.h).
#include <windows.h>

#include <string_view>

#include "gtest/gtest.h"
#include "windows/attached_console.h"

int wmain(int argc, wchar_t** argv) {
  if ((argc == 3 || argc == 4) && std::wstring_view(argv[1]) == L"--console-host") {
    return veldrim::windows_tests::RunConsoleHost(argv[2], argc == 4 ? argv[3] : nullptr);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
