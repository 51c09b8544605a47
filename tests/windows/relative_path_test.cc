// Where a qualified DOS path lies relative to the working directory.
#include "hosts/windows/relative_path.h"

#include "gtest/gtest.h"
#include "hosts/windows/text_encoding.h"

namespace veldrim {
namespace {

struct PathCase {
  std::string_view dos_path;
  // Empty when RelativePath is expected to give no answer at all, which is not the same as an
  // empty string.
  std::optional<std::wstring> relative;
};

// GoogleTest finds this by argument-dependent lookup and labels a failing case with its DOS path.
void PrintTo(const PathCase& test_case, std::ostream* out) { *out << test_case.dos_path; }

class RelativePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(RelativePathTest, NamesTheFileInLowerCase) {
  EXPECT_EQ(RelativePath(GetParam().dos_path), GetParam().relative);
}

// Either slash comes back as a backslash. The cases with no answer are another drive, a path with
// no separator after the colon (C:DOOM.WAD depends on the drive's current directory), a missing
// file name, and the components "..", "." and empty.
INSTANTIATE_TEST_SUITE_P(Table, RelativePathTest,
                         ::testing::Values(PathCase{"C:\\DOOM.WAD", L"doom.wad"},
                                           PathCase{"c:\\White.Dat", L"white.dat"},
                                           PathCase{"C:\\GAMES\\DOOM.WAD", L"games\\doom.wad"},
                                           PathCase{"C:/GAMES/DOOM.WAD", L"games\\doom.wad"},
                                           PathCase{"D:\\DOOM.WAD", std::nullopt},
                                           PathCase{"C:DOOM.WAD", std::nullopt},
                                           PathCase{"C:\\", std::nullopt},
                                           PathCase{"C:\\GAMES\\", std::nullopt},
                                           PathCase{"C:\\..\\DOOM.WAD", std::nullopt},
                                           PathCase{"C:\\GAMES\\.\\DOOM.WAD", std::nullopt},
                                           PathCase{"C:\\GAMES\\\\DOOM.WAD", std::nullopt}));

// Bytes above 7Fh are the OEM code page's characters, which lower-casing in ASCII leaves alone.
TEST(RelativePathOemTest, KeepsCharactersBeyondAscii) {
  // Only .DAT changes. The expected text is decoded through the same code page, so the check does
  // not depend on which one the system has.
  EXPECT_EQ(RelativePath("C:\\\x8E\x99.DAT"), WideText("\x8E\x99.dat", CodePage::kOem));
  EXPECT_NE(WideText("\x8E", CodePage::kOem), WideText("\x84", CodePage::kOem))
      << "the OEM code page has distinct upper- and lower-case letters there";
}

TEST(TextEncodingTest, RoundTripsUtf8) {
  // Five characters in eight bytes: C3 BC is U+00FC and E6 97 A5 is U+65E5, so sequences of two
  // and three bytes are both tried.
  const std::string text = "d\xC3\xBCr \xE6\x97\xA5";
  const std::wstring wide = WideText(text, CodePage::kUtf8);
  EXPECT_EQ(wide, L"d\u00fcr \u65e5");
  EXPECT_EQ(NarrowText(wide, CodePage::kUtf8), text);
  EXPECT_EQ(WideText("", CodePage::kUtf8), L"");
  EXPECT_EQ(NarrowText(L"", CodePage::kOem), "");
}

}  // namespace
}  // namespace veldrim
