#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "hosts/command_line/memory_shortage.h"
#include "hosts/command_line/tool_main.h"
#include "hosts/windows/handle_output.h"
#include "hosts/windows/text_encoding.h"
#include "hosts/windows/windows_dos.h"
#include "hosts/windows/windows_files.h"

int wmain(int argc, wchar_t** argv) {
  // A drive without its medium must reach the run as a failed call, never as a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  veldrim::HandleOutput output(GetStdHandle(STD_OUTPUT_HANDLE));
  veldrim::HandleOutput error(GetStdHandle(STD_ERROR_HANDLE));
  // Before the first allocation.
  veldrim::MemoryShortage shortage(error);
  std::vector<std::string> texts;
  for (int index = 1; index < argc; ++index) {
    texts.push_back(veldrim::NarrowText(argv[index], veldrim::CodePage::kUtf8));
  }
  const std::vector<std::string_view> arguments(texts.begin(), texts.end());
  veldrim::WindowsDos platform;
  // The platform keeps its own account of what it did.
  veldrim::HostAccount& account = platform;
  veldrim::WindowsFiles files(platform);
  // A long run shows how far it has come where standard error is a console.
  DWORD console_mode = 0;
  const veldrim::ProgressTerminal terminal;
  const bool error_is_console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &console_mode) != 0;
  return veldrim::RunTool(arguments, true, platform, account, files, output, error, shortage, {},
                          error_is_console ? &terminal : nullptr);
}
