#include "windows/run_windows_program.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include "gtest/gtest.h"

namespace veldrim::windows_tests {
namespace {

// Works depth first, because RemoveDirectoryW takes only an empty directory. Results are ignored,
// so what cannot be deleted stays behind.
void RemoveTree(const std::wstring& directory) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // In a do-while, continue still runs FindNextFileW. Entering "." would recurse without end,
      // and ".." would climb out of the tree.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = directory + L"\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(path);
      } else {
        // DeleteFileW refuses a file with the read-only attribute, which SetReadOnly may have
        // left.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(directory.c_str());
}

// Everything until the writer's end is closed.
std::string ReadAll(HANDLE source) {
  std::string bytes;
  char buffer[4096];
  DWORD count = 0;
  // A file ends with a successful read of zero bytes, a pipe with a failed read once its last
  // writer has closed. Both end the loop, and so does any other error.
  while (ReadFile(source, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    bytes.append(buffer, count);
  }
  return bytes;
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  EXPECT_GT(length, 0U) << "GetTempPathW: " << GetLastError();
  // Shared by all objects of the process, so each gets its own number; the process id keeps apart
  // test programs that run side by side.
  static unsigned count = 0;
  for (;;) {
    path_ = std::wstring(base, length) + L"veldrim-" + std::to_wstring(GetCurrentProcessId()) +
            L"-" + std::to_wstring(++count);
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    // A name left by an earlier process with the same id moves on to the next number. Another
    // error could repeat forever, so it ends the loop.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "CreateDirectoryW: " << GetLastError();
      break;
    }
  }
}

TemporaryDirectory::~TemporaryDirectory() { RemoveTree(path_); }

std::wstring TemporaryDirectory::PathOf(std::wstring_view name) const {
  return path_ + L"\\" + std::wstring(name);
}

void TemporaryDirectory::Write(std::wstring_view name, std::string_view contents) const {
  const HANDLE file = CreateFileW(PathOf(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "CreateFileW: " << GetLastError();
  DWORD written = 0;
  EXPECT_TRUE(
      WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr));
  EXPECT_EQ(written, contents.size());
  CloseHandle(file);
}

std::optional<std::string> TemporaryDirectory::Read(std::wstring_view name) const {
  const HANDLE file =
      CreateFileW(PathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Also the result for a directory, which CreateFileW does not open without
  // FILE_FLAG_BACKUP_SEMANTICS.
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes = ReadAll(file);
  CloseHandle(file);
  return bytes;
}

void TemporaryDirectory::SetReadOnly(std::wstring_view name) const {
  ASSERT_TRUE(SetFileAttributesW(PathOf(name).c_str(), FILE_ATTRIBUTE_READONLY)) << GetLastError();
}

std::vector<std::wstring> TemporaryDirectory::Names() const {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  // Order is by character code, so WHITE.DAT comes before doom.wad; tables of expected files rely
  // on it.
  std::sort(names.begin(), names.end());
  return names;
}

DirectoryContents ContentsOf(const TemporaryDirectory& directory) {
  DirectoryContents contents;
  for (const std::wstring& name : directory.Names()) {
    contents.emplace_back(name, directory.Read(name));
  }
  return contents;
}

WorkingDirectory::WorkingDirectory(const std::wstring& directory) {
  // The call without a buffer counts the terminating null, the second does not: for C:\T they
  // return 5 and 4, and the second resize drops the null.
  previous_.resize(GetCurrentDirectoryW(0, nullptr));
  previous_.resize(GetCurrentDirectoryW(static_cast<DWORD>(previous_.size()), previous_.data()));
  EXPECT_TRUE(SetCurrentDirectoryW(directory.c_str())) << GetLastError();
}

WorkingDirectory::~WorkingDirectory() { SetCurrentDirectoryW(previous_.c_str()); }

std::wstring ProgramBesideThisOne(std::wstring_view file_name) {
  std::wstring self(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(length);
  return self.substr(0, self.find_last_of(L"\\/") + 1) + std::wstring(file_name);
}

std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring command_line = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) {
    // Backslashes before the closing quote are doubled, so that the last one does not escape it.
    const size_t kept = argument.find_last_not_of(L'\\') + 1;
    command_line += L" \"" + argument + std::wstring(argument.size() - kept, L'\\') + L"\"";
  }
  return command_line;
}

ProgramResult RunProgram(const std::wstring& program, const std::wstring& directory,
                         const std::vector<std::wstring>& arguments, const ProgramInput& given) {
  ProgramResult result;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE output_read = nullptr;
  HANDLE output_write = nullptr;
  HANDLE error_read = nullptr;
  HANDLE error_write = nullptr;
  EXPECT_TRUE(CreatePipe(&output_read, &output_write, &inheritable, 0));
  EXPECT_TRUE(CreatePipe(&error_read, &error_write, &inheritable, 0));
  // Only the child's ends are inherited, so that its end of the pipes ends when it does.
  SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(error_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = nullptr;
  if (given.piped) {
    HANDLE input_write = nullptr;
    EXPECT_TRUE(CreatePipe(&input, &input_write, &inheritable, 1 << 16));
    SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(input_write, given.piped->data(), static_cast<DWORD>(given.piped->size()),
                          &written, nullptr));
    CloseHandle(input_write);
  } else {
    input =
        CreateFileW(given.file ? given.file->c_str() : L"NUL", GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output_write;
  startup.hStdError = error_write;
  std::wstring command_line = CommandLine(program, arguments);
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                     nullptr, directory.c_str(), &startup, &process);
  const DWORD start_error = GetLastError();
  CloseHandle(output_write);
  CloseHandle(error_write);
  CloseHandle(input);
  if (!started) {
    ADD_FAILURE() << "CreateProcessW: " << start_error;
  } else {
    // Both pipes are drained at once, so that neither can fill up and stall the child.
    std::thread errors([&] { result.standard_error = ReadAll(error_read); });
    result.standard_output = ReadAll(output_read);
    errors.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exit_code = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(output_read);
  CloseHandle(error_read);
  return result;
}

bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll.dll exports this function; that of Windows does not.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace veldrim::windows_tests
