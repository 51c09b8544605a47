/*
 * Checks how QualifyPath turns a file name into a full upper-case DOS path or refuses it with an
 * error. A table of names runs through one parameterized test body, each row on a fresh simulated
 * DOS whose current directory the row sets. Two further tests put a fault-staging layer between
 * the call and that DOS, once to make the current directory unreadable and once to read back which
 * services were asked, and in what order.
 */
#include "files/qualify_path.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/simulated/fault_staging_dos.h"
#include "hosts/simulated/simulated_dos.h"
#include "runtime/error_numbers.h"

namespace veldrim::testing {
namespace {

using enum RunError;

struct QualifyCase {
  std::string name;
  // Written without drive or leading backslash; empty means the root, so "white.dat" then gives
  // C:\WHITE.DAT.
  std::string current_directory;
  std::string expected_path;  // empty when an error is expected
  // A row of three strings expects success through this default; a refusal has to name its error.
  RunError expected_error = kNone;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QualifyCase.
void PrintTo(const QualifyCase& test_case, std::ostream* out) {
  *out << '"' << test_case.name << "\" in \"" << test_case.current_directory << '"';
}

class QualifyPathTest : public ::testing::TestWithParam<QualifyCase> {};

TEST_P(QualifyPathTest, BuildsTheDosPathOrRefusesTheName) {
  const QualifyCase& test_case = GetParam();
  SimulatedDos dos;
  dos.AddDirectory("A:\\");
  dos.ChangeDirectory(test_case.current_directory);
  QualifiedPath path;
  const RunError error = QualifyPath(dos, test_case.name, path);
  EXPECT_EQ(error, test_case.expected_error);
  if (test_case.expected_error == kNone) {
    EXPECT_EQ(std::string(path.view()), test_case.expected_path);
    // The terminator is not counted in length, so a path of 128 characters needs room for 129 in
    // text.
    EXPECT_EQ(path.text[path.length], '\0');
  }
}

std::string Repeated(const std::string& piece, int count) {
  std::string text;
  for (int index = 0; index < count; ++index) text += piece;
  return text;
}

// "C:\" is 3 characters; each "ABCDEFG\" component adds 8.
const std::string kPathOf128 = Repeated("abcdefg\\", 15) + "abcde";
// 3 + 15 * 8 + 5 makes 128, the longest path accepted; one more letter makes 129, which is
// refused. The last component stays below 8 letters, so that the total length alone decides.
const std::string kPathOf129 = Repeated("abcdefg\\", 15) + "abcdef";

// A base without a dot spills into the extension: "longfilename" gives LONGFILE.NAM and loses its
// last letter. With a dot, a base over 8 characters is refused, while an extension is cut to 3.
// Climbing above the root is refused too.
INSTANTIATE_TEST_SUITE_P(
    Names, QualifyPathTest,
    ::testing::Values(
        QualifyCase{"white.dat", "", "C:\\WHITE.DAT"},
        QualifyCase{"white.dat", "GAMES", "C:\\GAMES\\WHITE.DAT"},
        QualifyCase{"doom.wad", "GAMES\\ID", "C:\\GAMES\\ID\\DOOM.WAD"},
        QualifyCase{"a:x.y", "GAMES", "A:\\X.Y"},
        QualifyCase{"\\levels\\doom.wad", "GAMES", "C:\\LEVELS\\DOOM.WAD"},
        QualifyCase{"/levels", "GAMES", "C:/LEVELS"},
        QualifyCase{"levels\\\\doom.wad", "", "C:\\LEVELS\\DOOM.WAD"},
        QualifyCase{".\\doom.wad", "GAMES", "C:\\GAMES\\DOOM.WAD"},
        QualifyCase{"..\\doom.wad", "GAMES", "C:\\DOOM.WAD"},
        QualifyCase{"x\\..\\doom.wad", "", "C:\\DOOM.WAD"},
        QualifyCase{"..\\..\\doom.wad", "GAMES", "", kBadFileName},
        QualifyCase{"..", "", "", kBadFileName}, QualifyCase{".hidden", "", "", kBadFileName},
        QualifyCase{"...", "", "", kBadFileName}, QualifyCase{"a.b.c", "", "", kBadFileName},
        QualifyCase{"longfilename", "", "C:\\LONGFILE.NAM"},
        QualifyCase{"abcdefgh.txt", "", "C:\\ABCDEFGH.TXT"},
        QualifyCase{"file.text", "", "C:\\FILE.TEX"},
        QualifyCase{"verylongname.txt", "", "", kBadFileName},
        QualifyCase{"Mixed\xE9.Wad", "", "C:\\MIXED\xE9.WAD"},
        QualifyCase{"doom.", "", "C:\\DOOM."}, QualifyCase{"", "GAMES", "C:\\GAMES\\"},
        QualifyCase{"*.wad", "", "", kBadFileName}, QualifyCase{"doom.wa?", "", "", kBadFileName},
        QualifyCase{"a\"b", "", "", kBadFileName}, QualifyCase{"a+b", "", "", kBadFileName},
        QualifyCase{"a,b", "", "", kBadFileName}, QualifyCase{"c:a:b", "", "", kBadFileName},
        QualifyCase{"a;b", "", "", kBadFileName}, QualifyCase{"a<b", "", "", kBadFileName},
        QualifyCase{"a=b", "", "", kBadFileName}, QualifyCase{"a>b", "", "", kBadFileName},
        QualifyCase{"a[b", "", "", kBadFileName}, QualifyCase{"a]b", "", "", kBadFileName},
        QualifyCase{"a|b", "", "", kBadFileName}, QualifyCase{"a\tb", "", "", kBadFileName},
        QualifyCase{std::string("a\0b", 3), "", "", kBadFileName},
        QualifyCase{"a\x1F"
                    "b",
                    "", "", kBadFileName},
        QualifyCase{kPathOf128, "", "C:\\" + Repeated("ABCDEFG\\", 15) + "ABCDE"},
        QualifyCase{kPathOf129, "", "", kBadFileName}));

TEST(QualifyPathDirectoryTest, UnreadableCurrentDirectoryIsDeviceUnavailable) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  // The refusal lasts, so the success of the absolute name below shows that the directory was not
  // asked for, not that the fault had run out.
  platform.Refuse(Service::kCurrentDirectory, 1, DosError::kInvalidDrive, DosError::kInvalidDrive,
                  FaultSpan::kFromThenOn);
  QualifiedPath path;
  EXPECT_EQ(QualifyPath(platform, "white.dat", path), kDeviceUnavailable);
  // An absolute name needs no current directory.
  EXPECT_EQ(QualifyPath(platform, "\\white.dat", path), kNone);
  EXPECT_EQ(std::string(path.view()), "C:\\WHITE.DAT");
}

TEST(QualifyPathDirectoryTest, AsksForTheDriveItNames) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.AddDirectory("A:\\");
  QualifiedPath path;
  ASSERT_EQ(QualifyPath(platform, "a:x", path), kNone);
  ASSERT_EQ(QualifyPath(platform, "x", path), kNone);
  // Service 19h counts drives from 0 and 47h from 1, so current drive 2 is asked for as 3. A name
  // with its own drive letter skips 19h.
  const std::vector<std::string> expected = {
      "47h CurrentDirectory 1 -> \"\"", "19h CurrentDrive -> 2", "47h CurrentDirectory 3 -> \"\""};
  EXPECT_EQ(FormatTrace(platform.trace()), expected);
}

}  // namespace
}  // namespace veldrim::testing
