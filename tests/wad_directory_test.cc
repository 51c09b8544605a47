#include "hosts/command_line/wad_directory.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/made_up_wad.h"

namespace veldrim {
namespace {

using testing::MadeUpWad;

// The directory of `file`, read as the host reads it: byte ranges that must lie inside it.
std::optional<WadDirectory> DirectoryOf(const std::string& file) {
  return WadDirectory::Read(file.size(), [&file](uint64_t offset, std::span<uint8_t> bytes) {
    if (offset > file.size() || bytes.size() > file.size() - offset) {
      ADD_FAILURE() << "read past the end: " << offset << "+" << bytes.size();
      return false;
    }
    std::memcpy(bytes.data(), file.data() + offset, bytes.size());
    return true;
  });
}

std::vector<std::string> NamesOf(const WadDirectory& directory) {
  std::vector<std::string> names;
  for (const WadDirectory::Lump& lump : directory.lumps()) names.push_back(lump.name);
  return names;
}

TEST(WadDirectoryTest, ReadsEveryEntryInTheDirectorysOrder) {
  for (const char* kind : {"IWAD", "PWAD"}) {
    SCOPED_TRACE(kind);
    MadeUpWad wad(kind);
    wad.Add("PLAYPAL", "abcd");
    wad.Add("COLORMAP", "xy");
    const std::optional<WadDirectory> directory = DirectoryOf(wad.Bytes());
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->directory_offset(), 18U);
    EXPECT_EQ(directory->directory_size(), 32U);
    ASSERT_EQ(directory->lumps().size(), 2U);
    EXPECT_EQ(directory->lumps()[0].name, "PLAYPAL");
    EXPECT_EQ(directory->lumps()[0].offset, 12U);
    EXPECT_EQ(directory->lumps()[0].size, 4U);
    // The full eight bytes of a name, with no NUL after them.
    EXPECT_EQ(directory->lumps()[1].name, "COLORMAP");
    EXPECT_EQ(directory->lumps()[1].offset, 16U);
  }
}

TEST(WadDirectoryTest, ZeroLumpsIsAWadWithAnEmptyDirectory) {
  const std::optional<WadDirectory> directory = DirectoryOf(MadeUpWad("IWAD").Bytes());
  ASSERT_TRUE(directory);
  EXPECT_TRUE(directory->lumps().empty());
  EXPECT_EQ(directory->directory_size(), 0U);
}

// A map's lumps repeat in every map: each is named after the marker before it, until a lump that
// is no map's ends the map.
TEST(WadDirectoryTest, NamesAMapsLumpsAfterItsMarker) {
  MadeUpWad wad;
  wad.Add("MAP01", "");
  wad.Add("THINGS", "t");
  wad.Add("SIDEDEFS", "s");
  wad.Add("MAP02", "");
  wad.Add("THINGS", "t");
  wad.Add("E1M1", "");
  wad.Add("LINEDEFS", "l");
  wad.Add("BLOCKMAP", "b");
  wad.Add("DEMO1", "d");
  wad.Add("THINGS", "t");
  wad.Add("MAPINFO", "m");
  wad.Add("SEGS", "g");
  const std::optional<WadDirectory> directory = DirectoryOf(wad.Bytes());
  ASSERT_TRUE(directory);
  EXPECT_EQ(NamesOf(*directory),
            (std::vector<std::string>{"MAP01", "MAP01/THINGS", "MAP01/SIDEDEFS", "MAP02",
                                      "MAP02/THINGS", "E1M1", "E1M1/LINEDEFS", "E1M1/BLOCKMAP",
                                      "DEMO1", "THINGS", "MAPINFO", "SEGS"}));
}

TEST(WadDirectoryTest, ShowsBytesOutsidePrintableTextEscaped) {
  MadeUpWad wad;
  wad.Add(std::string("A\tB\\\xFF", 5), "x");
  const std::optional<WadDirectory> directory = DirectoryOf(wad.Bytes());
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->lumps()[0].name, "A\\x09B\\x5C\\xFF");
}

// Each case: a file that is no WAD, or whose header or directory does not hold up.
TEST(WadDirectoryTest, RefusesWhatDoesNotHoldUp) {
  MadeUpWad valid;
  valid.Add("PLAYPAL", "abcd");
  valid.Add("COLORMAP", "xy");
  const std::string bytes = valid.Bytes();
  MadeUpWad lump_past_the_end;
  lump_past_the_end.Add("PLAYPAL", "abcd");
  lump_past_the_end.AddEntry("COLORMAP", 14, 100);
  MadeUpWad marker_past_the_end;
  marker_past_the_end.AddEntry("F_START", 1000, 0);
  MadeUpWad in_the_header;
  in_the_header.Add("PLAYPAL", "abcd");
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"shorter than the header", bytes.substr(0, 11)},
      {"another kind", "ZWAD" + bytes.substr(4)},
      {"lower-case kind", "pwad" + bytes.substr(4)},
      {"truncated directory", bytes.substr(0, bytes.size() - 1)},
      {"one entry more than the file holds", valid.Bytes(3)},
      {"directory past the end", valid.Bytes(2, static_cast<int64_t>(bytes.size()) - 16)},
      {"empty directory past the end", valid.Bytes(0, static_cast<int64_t>(bytes.size()) + 1)},
      {"directory inside the header", in_the_header.Bytes(1, 4)},
      {"count past 32 bits' reach", valid.Bytes(0xFFFFFFFF)},
      {"lump past the end", lump_past_the_end.Bytes()},
      {"empty lump past the end", marker_past_the_end.Bytes()},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_FALSE(DirectoryOf(test_case.file));
  }
}

TEST(WadDirectoryTest, AReadThatFailsIsNoWad) {
  MadeUpWad wad;
  wad.Add("PLAYPAL", "abcd");
  const std::string file = wad.Bytes();
  for (const uint64_t failing : {uint64_t{0}, uint64_t{wad.directory_offset()}}) {
    SCOPED_TRACE(failing);
    EXPECT_FALSE(WadDirectory::Read(file.size(), [&](uint64_t offset, std::span<uint8_t> bytes) {
      if (offset == failing) return false;
      std::memcpy(bytes.data(), file.data() + offset, bytes.size());
      return true;
    }));
  }
}

}  // namespace
}  // namespace veldrim
