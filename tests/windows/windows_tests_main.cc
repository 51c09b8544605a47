// The Windows tests' main. Started with "--console-host EVENT [DIRECTORY [ARGUMENT]...]" the
// program is instead the console host of a test (attached_console.h).
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "windows/attached_console.h"

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring_view(argv[1]) == L"--console-host") {
    const std::vector<std::wstring> arguments(argv + std::min(argc, 4), argv + argc);
    return veldrim::windows_tests::RunConsoleHost(argv[2], argc >= 4 ? argv[3] : nullptr,
                                                  arguments);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
