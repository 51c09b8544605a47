// The backup copy on real files: whole under its name or not there, never over an entry, and no
// temporary left beside it either way.
#include "hosts/windows/file_copy.h"

#include <windows.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "windows/run_windows_program.h"

namespace veldrim {
namespace {

using windows_tests::TemporaryDirectory;

class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_.Write(L"doom.wad", "abcdef");
    source_ = CreateFileW(directory_.PathOf(L"doom.wad").c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(source_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  void TearDown() override { CloseHandle(source_); }

  FileCopy Copy() {
    return CopyToNewFile(source_, directory_.PathOf(L"doom.wad"),
                         directory_.PathOf(L"doom.wad.orig"), false);
  }

  TemporaryDirectory directory_;
  HANDLE source_ = INVALID_HANDLE_VALUE;
};

TEST_F(FileCopyTest, CopyHoldsTheFileAndItsAttributes) {
  ASSERT_TRUE(SetFileAttributesW(directory_.PathOf(L"doom.wad").c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));

  const FileCopy made = Copy();

  EXPECT_EQ(made.outcome, FileCopy::Outcome::kMade) << made.reason;
  EXPECT_EQ(directory_.Read(L"doom.wad.orig"), "abcdef");
  const DWORD attributes = GetFileAttributesW(directory_.PathOf(L"doom.wad").c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(GetFileAttributesW(directory_.PathOf(L"doom.wad.orig").c_str()), attributes);
  SetFileAttributesW(directory_.PathOf(L"doom.wad.orig").c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW(directory_.PathOf(L"doom.wad").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(directory_.Names(), (std::vector<std::wstring>{L"doom.wad", L"doom.wad.orig"}));
}

// An entry that took the name while the copy was made stays as it is, and the whole copy goes.
TEST_F(FileCopyTest, EntryThatTookTheNameIsKeptAndTheCopyRemoved) {
  directory_.Write(L"doom.wad.orig", "older");

  const FileCopy made = Copy();

  EXPECT_EQ(made.outcome, FileCopy::Outcome::kExists) << made.reason;
  EXPECT_EQ(directory_.Read(L"doom.wad.orig"), "older");
  EXPECT_EQ(directory_.Names(), (std::vector<std::wstring>{L"doom.wad", L"doom.wad.orig"}));
}

// Wine cannot raise a console control event, so the handler is called as Windows would call it,
// on Ctrl-C or Ctrl-Break during the copy; the process that it lets end would leave nothing.
TEST_F(FileCopyTest, ControlEventDuringTheCopyLeavesItUnnamed) {
  for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    EXPECT_FALSE(KeepCopyUnnamedOnControl(event));

    const FileCopy stopped = Copy();

    EXPECT_EQ(stopped.outcome, FileCopy::Outcome::kFailed);
    EXPECT_EQ(directory_.Names(), std::vector<std::wstring>{L"doom.wad"});
    // The event is forgotten with the copy it stopped.
    EXPECT_EQ(Copy().outcome, FileCopy::Outcome::kMade);
    EXPECT_TRUE(DeleteFileW(directory_.PathOf(L"doom.wad.orig").c_str()));
  }
}

}  // namespace
}  // namespace veldrim
