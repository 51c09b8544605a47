// The built veldrim.exe started as another program starts it, on real files: what it marks,
// creates and reports, what it says on standard error, and its exit code.
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end/explain_cases.h"
#include "end_to_end/shared_run_cases.h"
#include "end_to_end/standard_input_cases.h"
#include "gtest/gtest.h"
#include "windows/run_windows_program.h"

namespace veldrim::windows_tests {
namespace {

using testing::ErrorReport;
using testing::ExpectDiagnostic;
using testing::SharedRunCase;

ProgramResult RunVeldrim(const TemporaryDirectory& directory,
                         const std::vector<std::wstring>& arguments = {}) {
  return RunProgram(ProgramBesideThisOne(L"veldrim.exe"), directory.path(), arguments);
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// `text` as the Windows build writes it, where every line ends in CR LF.
std::string WithWindowsLineEnds(const std::string& text) {
  std::string lines;
  for (size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '\n' && (index == 0 || text[index - 1] != '\r')) lines += '\r';
    lines += text[index];
  }
  return lines;
}

DirectoryContents Contents(const testing::NamedContents& files) {
  DirectoryContents contents;
  for (const auto& [name, bytes] : files) contents.emplace_back(Wide(name), bytes);
  return contents;
}

class VeldrimExeTest : public ::testing::TestWithParam<SharedRunCase> {};

TEST_P(VeldrimExeTest, MarksReportsAndExits) {
  SharedRunCase test_case = GetParam();
  test_case.standard_output = WithWindowsLineEnds(test_case.standard_output);
  test_case.standard_error = WithWindowsLineEnds(test_case.standard_error);
  TemporaryDirectory directory;
  for (const auto& [name, contents] : test_case.before) directory.Write(Wide(name), contents);
  std::vector<std::wstring> arguments;
  for (const std::string& argument : test_case.arguments) arguments.push_back(Wide(argument));

  const ProgramResult result = RunVeldrim(directory, arguments);

  EXPECT_EQ(result.standard_output, test_case.standard_output);
  EXPECT_EQ(result.exit_code, static_cast<uint32_t>(test_case.exit_code));
  EXPECT_EQ(ContentsOf(directory), Contents(test_case.after));
  ExpectDiagnostic(test_case, result.standard_error);
  EXPECT_EQ(result.standard_error, WithWindowsLineEnds(result.standard_error));
}

// Six bytes, none of them 04h, so a mark at positions 1 to 6 shows; position 7 is the first past
// the end.
const std::string kTarget = "abcdef";

INSTANTIATE_TEST_SUITE_P(Table, VeldrimExeTest, ::testing::ValuesIn(testing::SharedRunCases()),
                         [](const ::testing::TestParamInfo<SharedRunCase>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Explain, VeldrimExeTest, ::testing::ValuesIn(testing::ExplainRunCases()),
                         [](const ::testing::TestParamInfo<SharedRunCase>& info) {
                           return std::string(info.param.name);
                         });

// Beside a target created in a directory given with Windows' separator, the files of its kind are
// named with that directory and in UTF-8, as every name the program shows; a directory of the
// kind is none of them.
TEST(VeldrimExeTargetTest, CreatedTargetNamesTheOthersAsTheDirectorySpellsThem) {
  TemporaryDirectory directory;
  directory.Write(L"white.dat", "3,0\r\n");
  ASSERT_TRUE(CreateDirectoryW(directory.PathOf(L"maps").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(directory.PathOf(L"maps\\old.wad").c_str(), nullptr));
  directory.Write(L"maps\\D\u00dcR.WAD", "abcd");
  directory.Write(L"maps\\E2.WAD", "abcd");

  const ProgramResult result = RunVeldrim(directory, {L"--target", L"maps\\e1.wad"});

  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "veldrim: maps\\e1.wad was created, 3 bytes long;\r\n"
            "  maps\\D\xC3\x9CR.WAD and maps\\E2.WAD are here too;\r\n"
            "  veldrim --target \"maps\\D\xC3\x9CR.WAD\" marks the first\r\n");
  EXPECT_EQ(result.exit_code, 0U);
  EXPECT_EQ(directory.Read(L"maps\\e1.wad"), std::string("\0\0\x04", 3));
}

// A list on standard input, as cmd hands over "veldrim --list - < list.dat" or a pipe, read from
// the handle as its bytes are.
class VeldrimExeStandardInputTest : public ::testing::TestWithParam<testing::StandardInputCase> {};

TEST_P(VeldrimExeStandardInputTest, ReadsTheListFromStandardInput) {
  testing::StandardInputCase test_case = GetParam();
  test_case.standard_output = WithWindowsLineEnds(test_case.standard_output);
  test_case.standard_error = WithWindowsLineEnds(test_case.standard_error);
  TemporaryDirectory directory;
  for (const auto& [name, contents] : test_case.before) directory.Write(Wide(name), contents);
  std::vector<std::wstring> arguments;
  for (const std::string& argument : test_case.arguments) arguments.push_back(Wide(argument));
  ProgramInput input;
  if (test_case.input_file.empty()) {
    input.piped = test_case.piped;
  } else {
    input.file = directory.PathOf(Wide(test_case.input_file));
  }

  const ProgramResult result =
      RunProgram(ProgramBesideThisOne(L"veldrim.exe"), directory.path(), arguments, input);

  EXPECT_EQ(result.standard_output, test_case.standard_output);
  EXPECT_EQ(result.exit_code, static_cast<uint32_t>(test_case.exit_code));
  EXPECT_EQ(ContentsOf(directory), Contents(test_case.after));
  testing::ExpectStandardInputDiagnostic(test_case, result.standard_error);
}

INSTANTIATE_TEST_SUITE_P(Table, VeldrimExeStandardInputTest,
                         ::testing::ValuesIn(testing::StandardInputCases()),
                         [](const ::testing::TestParamInfo<testing::StandardInputCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(VeldrimExeTargetTest, DirectoryNamedLikeTheTargetIsAnAccessError) {
  TemporaryDirectory directory;
  ASSERT_TRUE(CreateDirectoryW(directory.PathOf(L"doom.wad").c_str(), nullptr));
  directory.Write(L"white.dat", "1,0\r\n");

  const ProgramResult result = RunVeldrim(directory);

  EXPECT_EQ(result.standard_output, ErrorReport("Path/File access error", "004D"));
  EXPECT_EQ(result.standard_error, "veldrim: doom.wad: is a directory\r\n");
  EXPECT_EQ(result.exit_code, 75U);
}

TEST(VeldrimExeTargetTest, ReadOnlyAttributeIsAnAccessError) {
  TemporaryDirectory directory;
  directory.Write(L"doom.wad", kTarget);
  directory.Write(L"white.dat", "1,0\r\n");
  directory.SetReadOnly(L"doom.wad");
  // Windows refuses to open a read-only file for writing, for an administrator too. Wine leaves
  // that to the Linux permission bits, which do not bind root; what the run does with Windows'
  // refusal is Win32ErrorInARunTest's ReadOnlyTarget case.
  const HANDLE probe = CreateFileW(directory.PathOf(L"doom.wad").c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    GTEST_SKIP() << "this system opens a read-only file for writing (wine as root)";
  }

  const ProgramResult result = RunVeldrim(directory);

  EXPECT_EQ(result.standard_output, ErrorReport("Path/File access error", "004D"));
  EXPECT_EQ(result.standard_error,
            "veldrim: doom.wad: read-only (the read-only attribute is set); attrib -r doom.wad "
            "clears it\r\n");
  EXPECT_EQ(result.exit_code, 75U);
  EXPECT_EQ(directory.Read(L"doom.wad"), kTarget);
}

// A file named by a path longer than MAX_PATH, absolute or relative to the working directory, is
// read or marked as any other, and its backup is made beside it.
class LongPathTree {
 public:
  explicit LongPathTree(const TemporaryDirectory& directory)
      : root_(L"\\\\?\\" + directory.path()) {
    for (const wchar_t* level : {L"1", L"2", L"3"}) {
      // Each level is 101 characters long, so with the separators relative_ grows to 101, then
      // 203, then 305.
      relative_ += (relative_.empty() ? L"" : L"\\") + std::wstring(100, L'd') + level;
      directories_.push_back(root_ + L"\\" + relative_);
      EXPECT_TRUE(CreateDirectoryW(directories_.back().c_str(), nullptr)) << GetLastError();
    }
  }
  // The temporary directory's own removal cannot reach this deep.
  ~LongPathTree() {
    // RemoveDirectoryW takes only empty directories, so each file a test leaves in the deepest one
    // must be named here. For an absent name DeleteFileW fails, which is ignored.
    for (const wchar_t* name : {L"list.dat", L"target.wad", L"target.wad.orig"}) {
      DeleteFileW(Long(name).c_str());
    }
    // From the deepest up, so that each directory is empty by the time it is removed.
    for (auto directory = directories_.rbegin(); directory != directories_.rend(); ++directory) {
      RemoveDirectoryW(directory->c_str());
    }
  }
  LongPathTree(const LongPathTree&) = delete;
  LongPathTree& operator=(const LongPathTree&) = delete;

  // The file `name` in the deepest directory: relative to the temporary directory, and in the form
  // that Win32's calls take at any length.
  std::wstring Relative(const std::wstring& name) const { return relative_ + L"\\" + name; }
  // For the test's own Win32 calls; the program under test is given paths without the prefix.
  std::wstring Long(const std::wstring& name) const { return root_ + L"\\" + Relative(name); }

  void Write(const std::wstring& name, std::string_view contents) const {
    const HANDLE file = CreateFileW(Long(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(
        WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr));
    CloseHandle(file);
  }
  // Opens the prefixed path; TemporaryDirectory::Read builds a plain one and cannot stand in for
  // it.
  std::optional<std::string> Read(const std::wstring& name) const {
    const HANDLE file = CreateFileW(Long(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[256];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) {
      bytes.append(buffer, count);
    }
    CloseHandle(file);
    return bytes;
  }

 private:
  std::wstring root_;
  std::wstring relative_;
  std::vector<std::wstring> directories_;  // the deepest last
};

TEST(VeldrimExeNamedFilesTest, PathsLongerThanMaxPathReachTheirFiles) {
  TemporaryDirectory directory;
  // Declared after directory and therefore destroyed first: the deep tree must be gone before the
  // temporary directory removes itself with plain paths.
  const LongPathTree tree(directory);
  // 305 characters of directories, a separator and 10 of file name make 316, above MAX_PATH's 260,
  // so the relative path is too long even before a working directory is put in front of it.
  ASSERT_GT(tree.Relative(L"target.wad").size(), static_cast<size_t>(MAX_PATH));
  for (const bool absolute : {true, false}) {
    SCOPED_TRACE(absolute ? "absolute" : "relative");
    const std::wstring base = absolute ? directory.path() + L"\\" : L"";
    tree.Write(L"list.dat", "2,0\r\n");
    // The first round leaves a marked target and its backup. The target is written afresh and the
    // backup deleted, since a run with --backup refuses to replace one and exits with 80.
    tree.Write(L"target.wad", "abc");
    DeleteFileW(tree.Long(L"target.wad.orig").c_str());

    const ProgramResult result =
        RunVeldrim(directory, {L"--backup", L"--list", base + tree.Relative(L"list.dat"),
                               L"--target", base + tree.Relative(L"target.wad")});

    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.exit_code, 0U);
    EXPECT_EQ(tree.Read(L"target.wad"),
              "a\x04"
              "c");
    EXPECT_EQ(tree.Read(L"target.wad.orig"), "abc");
  }
}

// Another program holds one of the files open. The run opens both in DOS compatibility mode,
// which shares them for reading and writing: only a holder that shares less refuses it.
struct SharingCase {
  const char* name;
  const wchar_t* held;
  // What the test's own handle lets others do: 0 refuses further opens for reading or writing,
  // FILE_SHARE_READ admits those for reading only.
  DWORD share;
  std::string standard_output;
  uint32_t exit_code;
  std::string target_after;
};

void PrintTo(const SharingCase& test_case, std::ostream* out) { *out << test_case.name; }

class VeldrimExeSharingTest : public ::testing::TestWithParam<SharingCase> {};

TEST_P(VeldrimExeSharingTest, RefusedOnlyByANarrowerShareMode) {
  const SharingCase& test_case = GetParam();
  TemporaryDirectory directory;
  directory.Write(L"doom.wad", kTarget);
  directory.Write(L"white.dat", "1,0\r\n");
  // Opened after both files are written, as Write could not open one that is held without write
  // sharing. With null security attributes the child does not inherit the handle.
  const HANDLE held =
      CreateFileW(directory.PathOf(test_case.held).c_str(), GENERIC_READ, test_case.share, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();

  const ProgramResult result = RunVeldrim(directory);
  // Must come before the read below: with a share mode of 0 still in force, Read would return
  // nothing. It also lets the directory be removed.
  CloseHandle(held);

  EXPECT_EQ(result.standard_output, test_case.standard_output);
  EXPECT_EQ(result.exit_code, test_case.exit_code);
  EXPECT_EQ(directory.Read(L"doom.wad"), test_case.target_after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VeldrimExeSharingTest,
    ::testing::Values(SharingCase{"TargetSharedWithNobody", L"doom.wad", 0,
                                  ErrorReport("Permission denied", "004D"), 70, kTarget},
                      SharingCase{"TargetSharedForReadingOnly", L"doom.wad", FILE_SHARE_READ,
                                  ErrorReport("Permission denied", "004D"), 70, kTarget},
                      SharingCase{"TargetSharedForEverything", L"doom.wad",
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, "", 0,
                                  "\x04"
                                  "bcdef"},
                      SharingCase{"ListSharedWithNobody", L"white.dat", 0,
                                  ErrorReport("Permission denied", "0034"), 70, kTarget},
                      SharingCase{"ListSharedForReading", L"white.dat", FILE_SHARE_READ, "", 0,
                                  "\x04"
                                  "bcdef"}),
    [](const ::testing::TestParamInfo<SharingCase>& info) { return std::string(info.param.name); });

// The list and the target one file, however the target is named: the run would write into the
// list it is still reading. It is refused as a lock of another program is, before any write, and
// the diagnostic says why, with both names as given.
struct SameFileCase {
  const char* name;
  std::vector<std::wstring> arguments;
  const wchar_t* link;  // a hard link of white.dat made for the case, if any
  std::string standard_error;
};

void PrintTo(const SameFileCase& test_case, std::ostream* out) { *out << test_case.name; }

class VeldrimExeSameFileTest : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(VeldrimExeSameFileTest, IsPermissionDeniedInTheRunAndTheDryRun) {
  const SameFileCase& test_case = GetParam();
  for (const bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run ? "dry run" : "run");
    TemporaryDirectory directory;
    directory.Write(L"white.dat", "1,0\r\n");
    if (test_case.link != nullptr) {
      ASSERT_TRUE(CreateHardLinkW(directory.PathOf(test_case.link).c_str(),
                                  directory.PathOf(L"white.dat").c_str(), nullptr))
          << GetLastError();
    }
    const DirectoryContents before = ContentsOf(directory);
    std::vector<std::wstring> arguments = test_case.arguments;
    if (dry_run) arguments.insert(arguments.begin(), L"-n");

    const ProgramResult result = RunVeldrim(directory, arguments);

    EXPECT_EQ(result.standard_output, ErrorReport("Permission denied", "004D"));
    EXPECT_EQ(result.standard_error, test_case.standard_error);
    EXPECT_EQ(result.exit_code, 70U);
    EXPECT_EQ(ContentsOf(directory), before);
  }
}

const std::string kSameAsTheList = ": is the same file as white.dat, which is open already\r\n";

INSTANTIATE_TEST_SUITE_P(Table, VeldrimExeSameFileTest,
                         ::testing::Values(SameFileCase{"TargetNamedAsTheList",
                                                        {L"--target", L"white.dat"},
                                                        nullptr,
                                                        "veldrim: white.dat" + kSameAsTheList},
                                           SameFileCase{
                                               "TargetNamedInAnotherCase",
                                               {L"--list", L"white.dat", L"--target", L"WHITE.DAT"},
                                               nullptr,
                                               "veldrim: WHITE.DAT" + kSameAsTheList},
                                           SameFileCase{"TargetNamedThroughTheWorkingDirectory",
                                                        {L"--target", L".\\white.dat"},
                                                        nullptr,
                                                        "veldrim: .\\white.dat" + kSameAsTheList},
                                           SameFileCase{"TargetAHardLinkOfTheList",
                                                        {L"--target", L"other.wad"},
                                                        L"other.wad",
                                                        "veldrim: other.wad" + kSameAsTheList},
                                           SameFileCase{"DefaultTargetAHardLinkOfTheList",
                                                        {},
                                                        L"doom.wad",
                                                        "veldrim: doom.wad" + kSameAsTheList}),
                         [](const ::testing::TestParamInfo<SameFileCase>& info) {
                           return std::string(info.param.name);
                         });

// A symbolic link named doom.wad that leads nowhere is not followed to make a file where it
// points, in a directory that others may write. Wine makes none with CreateSymbolicLinkW, though
// it says it did; it takes one made on the Unix side instead.
enum class LinkMaker { kWindows, kUnix };

// Wine lists no link that leads nowhere, nor opens it; a directory cannot be made in its place.
bool DanglingEntryIsThere(const TemporaryDirectory& directory, const wchar_t* name) {
  const std::wstring path = directory.PathOf(name);
  if (CreateDirectoryW(path.c_str(), nullptr)) {
    RemoveDirectoryW(path.c_str());
    return false;
  }
  return GetLastError() == ERROR_ALREADY_EXISTS && !directory.Read(name);
}

bool MakeDanglingLink(const TemporaryDirectory& directory, LinkMaker maker) {
  if (maker == LinkMaker::kWindows) {
    CreateSymbolicLinkW(directory.PathOf(L"doom.wad").c_str(), L"nowhere.wad",
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  } else {
    // A Unix program started by wine keeps wine's own working directory, and wine's handle of it
    // does not wait for its end: the link is named by its Unix path, and a file made after it says
    // that it is done.
    using UnixFileName = char* (*)(const wchar_t*);
    const auto unix_file_name = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_file_name == nullptr) return false;
    char* unix_directory = unix_file_name(directory.path().c_str());
    if (unix_directory == nullptr) return false;
    const std::string at(unix_directory);
    HeapFree(GetProcessHeap(), 0, unix_directory);
    const std::string script = "sh -c \"cd '" + at + "' && ln -s nowhere.wad doom.wad; : > done\"";
    std::wstring command_line(script.begin(), script.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
      return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int tries = 0; tries < 500 && !directory.Read(L"done"); ++tries) Sleep(10);
    if (!DeleteFileW(directory.PathOf(L"done").c_str())) return false;
  }
  return DanglingEntryIsThere(directory, L"doom.wad");
}

TEST(VeldrimExeTargetTest, DanglingLinkIsAnAccessErrorAndCreatesNothing) {
  int links_made = 0;
  for (const LinkMaker maker : {LinkMaker::kWindows, LinkMaker::kUnix}) {
    SCOPED_TRACE(maker == LinkMaker::kWindows ? "CreateSymbolicLinkW" : "ln -s");
    TemporaryDirectory directory;
    directory.Write(L"white.dat", "1,0\r\n");
    if (!MakeDanglingLink(directory, maker)) continue;
    ++links_made;
    for (const wchar_t* dry_run : {L"", L"-n"}) {
      const ProgramResult result =
          RunVeldrim(directory, *dry_run == L'\0' ? std::vector<std::wstring>{}
                                                  : std::vector<std::wstring>{dry_run});
      if (*dry_run == L'\0') {
        EXPECT_EQ(result.standard_output, ErrorReport("Path/File access error", "004D"));
        EXPECT_EQ(result.standard_error,
                  "veldrim: doom.wad: a symbolic link that leads nowhere\r\n");
        EXPECT_EQ(result.exit_code, 75U);
      }
      EXPECT_TRUE(DanglingEntryIsThere(directory, L"doom.wad"));
      EXPECT_FALSE(directory.Read(L"nowhere.wad"));
    }
  }
  if (links_made == 0) GTEST_SKIP() << "this system lets this test make no symbolic link";
}

// A file name with a separator after it names no directory: as the Linux build says of
// "white.dat/", the path is not found.
TEST(VeldrimExeNamedFilesTest, FileNamedAsADirectoryIsPathNotFound) {
  for (const char separator : {'\\', '/'}) {
    TemporaryDirectory directory;
    directory.Write(L"white.dat", "1,0\r\n");
    directory.Write(L"doom.wad", kTarget);

    const ProgramResult result = RunVeldrim(
        directory, {L"--list", std::wstring(L"white.dat") + static_cast<wchar_t>(separator)});

    EXPECT_EQ(result.standard_output, ErrorReport("Path not found", "0034"));
    EXPECT_TRUE(
        result.standard_error.starts_with(std::string("veldrim: white.dat") + separator + ": "))
        << result.standard_error;
    EXPECT_EQ(result.exit_code, 76U);
    EXPECT_EQ(directory.Read(L"doom.wad"), kTarget);
  }
}

// The backup is made under a temporary name beside the target and takes its own name only when it
// is whole: a run that ends while it copies, however it ends, leaves nothing of the copy behind.
TEST(VeldrimExeBackupTest, RunEndedDuringTheCopyLeavesNoCopy) {
  TemporaryDirectory directory;
  directory.Write(L"white.dat", "1,0\r\n");
  {
    const HANDLE target = CreateFileW(directory.PathOf(L"doom.wad").c_str(), GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(target, INVALID_HANDLE_VALUE) << GetLastError();
    LARGE_INTEGER size{};
    size.QuadPart = LONGLONG{4} << 30;
    EXPECT_TRUE(SetFilePointerEx(target, size, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(target)) << GetLastError();
    CloseHandle(target);
  }
  const std::vector<std::wstring> files{L"doom.wad", L"white.dat"};
  const std::wstring program = ProgramBesideThisOne(L"veldrim.exe");
  std::wstring command_line = CommandLine(program, {L"--backup"});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                             CREATE_NO_WINDOW, nullptr, directory.path().c_str(), &startup,
                             &process))
      << GetLastError();
  // Ended as soon as the copy has an entry.
  while (directory.Names() == files && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    Sleep(1);
  }
  const bool ended_by_itself = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
  TerminateProcess(process.hProcess, 1);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  ASSERT_FALSE(ended_by_itself) << "the copy was done before it could be interrupted";
  EXPECT_EQ(directory.Names(), files);
}

// The usage, the version and a refused argument are answered without touching a file.
struct ArgumentCase {
  const char* name;
  std::vector<std::wstring> arguments;
  // Only the beginning, so the usage text can grow without a change to the table; empty means that
  // nothing may be printed.
  std::string standard_output_start;
  std::string standard_error;
  uint32_t exit_code;
};

void PrintTo(const ArgumentCase& test_case, std::ostream* out) { *out << test_case.name; }

class VeldrimExeArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(VeldrimExeArgumentTest, AnswersWithoutTouchingAFile) {
  const ArgumentCase& test_case = GetParam();
  TemporaryDirectory directory;
  directory.Write(L"white.dat", "1,0\r\n");
  directory.Write(L"doom.wad", "abc");
  // The files are a pair that a normal run would change: position 1 turns a into 04h. An argument
  // that failed to stop the run would therefore show in the last comparison.
  const DirectoryContents before = ContentsOf(directory);

  const ProgramResult result = RunVeldrim(directory, test_case.arguments);

  EXPECT_TRUE(result.standard_output.starts_with(test_case.standard_output_start))
      << result.standard_output;
  // Any text starts with an empty string, so the check above proves nothing for a refusal; this
  // one demands that its output is empty too.
  EXPECT_EQ(result.standard_output.empty(), test_case.standard_output_start.empty());
  EXPECT_EQ(result.standard_error, test_case.standard_error);
  EXPECT_EQ(result.exit_code, test_case.exit_code);
  EXPECT_EQ(ContentsOf(directory), before);
}

const std::string kUsage = "Usage: veldrim [OPTION]...\r\n";

std::string Refusal(const std::string& argument) {
  return "veldrim: unexpected argument '" + argument +
         "' (to name the files, use --list and --target; see veldrim --help)\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, VeldrimExeArgumentTest,
    ::testing::Values(
        ArgumentCase{"Help", {L"--help"}, kUsage, "", 0},
        ArgumentCase{"SlashQuestionMark", {L"/?"}, kUsage, "", 0},
        ArgumentCase{"Version", {L"--version"}, "veldrim " VELDRIM_VERSION "\r\n", "", 0},
        ArgumentCase{"FileName", {L"doom.wad"}, "", Refusal("doom.wad"), 2},
        ArgumentCase{"OtherSlashOption", {L"/n"}, "", Refusal("/n"), 2},
        ArgumentCase{"UnknownOption",
                     {L"--frob"},
                     "",
                     "veldrim: unknown option '--frob' (see veldrim --help)\r\n",
                     2},
        ArgumentCase{"BundledShortOptions",
                     {L"-qv"},
                     "",
                     "veldrim: short options are not bundled: write -q -v\r\n",
                     2},
        // The argument comes back in UTF-8, whatever the console's code page.
        ArgumentCase{
            "NameBeyondAscii", {L"d\u00fcr\u65e5"}, "", Refusal("d\xC3\xBCr\xE6\x97\xA5"), 2}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace veldrim::windows_tests
