#include "hosts/command_line/lump_marks.h"

#include <cstring>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "support/eighty_columns.h"
#include "support/made_up_wad.h"

namespace veldrim {
namespace {

using testing::MadeUpWad;

LumpMarks MarksIn(const std::string& file) {
  std::optional<WadDirectory> directory =
      WadDirectory::Read(file.size(), [&file](uint64_t offset, std::span<uint8_t> bytes) {
        std::memcpy(bytes.data(), file.data() + offset, bytes.size());
        return true;
      });
  EXPECT_TRUE(directory);
  return LumpMarks(directory.value_or(WadDirectory()), file.size());
}

// Offsets 12-15 PLAYPAL, 16 the marker MAP01 (no bytes), 16-19 MAP01/THINGS, 20-21 a gap, 22-23
// COLORMAP, then the directory of four entries at 24-87.
std::string SmallWad() {
  MadeUpWad wad("IWAD");
  wad.Add("PLAYPAL", "pppp");
  wad.Add("MAP01", "");
  wad.Add("THINGS", "tttt");
  const uint32_t gap = wad.Add("COLORMAP", "--cc");
  std::string bytes = wad.Bytes();
  // COLORMAP begins two bytes later, so that no lump holds 20 and 21.
  bytes[24 + 3 * 16] = static_cast<char>(gap + 2);
  bytes[24 + 3 * 16 + 4] = 2;
  return bytes;
}

TEST(LumpMarksTest, TellsEachLumpAndEachPlaceOutsideThem) {
  LumpMarks marks = MarksIn(SmallWad());
  for (const uint64_t offset : {19, 17, 17, 2, 23, 40, 20, 88, 100}) marks.Count(offset);
  EXPECT_EQ(marks.Text("doom.wad", "dry run: ", kMostLumpsInSummary),
            "dry run: marks in 2 of the 4 lumps of doom.wad:\n"
            "  MAP01/THINGS (lump 2): 3 marks, offsets 17 to 19\n"
            "  COLORMAP (lump 3): 1 mark, at offset 23\n"
            "dry run: 1 mark in the header: the file's kind,\n"
            "  lump count or directory offset changes (at offset 2)\n"
            "dry run: 1 mark in the directory: the file's lump table changes (at offset 40)\n"
            "dry run: 1 mark between lumps: no lump's data changes (at offset 20)\n"
            "dry run: 2 marks past the end: the file grows,\n"
            "  no lump's data changes (offsets 88 to 100)\n");
  EXPECT_EQ(marks.Table(),
            "lump\tname\toffset\tsize\tmarks\tfirst\tlast\n"
            "-\t(header)\t0\t12\t1\t2\t2\n"
            "2\tMAP01/THINGS\t16\t4\t3\t17\t19\n"
            "-\t(between lumps)\t-\t-\t1\t20\t20\n"
            "3\tCOLORMAP\t22\t2\t1\t23\t23\n"
            "-\t(directory)\t24\t64\t1\t40\t40\n"
            "-\t(past the end)\t-\t-\t2\t88\t100\n");
}

TEST(LumpMarksTest, NoMarkInALumpIsSaid) {
  LumpMarks marks = MarksIn(SmallWad());
  EXPECT_EQ(marks.Text("doom.wad", "", kMostLumpsInSummary),
            "no mark in any of the 4 lumps of doom.wad\n");
  EXPECT_EQ(marks.Table(), LumpMarks::TableHeader());
  marks.Count(30);
  EXPECT_EQ(marks.Text("doom.wad", "", kMostLumpsInSummary),
            "no mark in any of the 4 lumps of doom.wad\n"
            "1 mark in the directory: the file's lump table changes (at offset 30)\n");
}

// Two entries may point into the same bytes: a mark there is in both. A lump of size 0 at the
// same offset holds none.
TEST(LumpMarksTest, AMarkInsideOverlappingLumpsCountsInEach) {
  MadeUpWad wad;
  wad.Add("WHOLE", "0123456789");  // 12-21
  wad.AddEntry("EMPTY", 14, 0);
  wad.AddEntry("INNER", 14, 2);    // 14-15
  wad.AddEntry("SHARED", 12, 10);  // 12-21
  wad.AddEntry("TAIL", 20, 2);     // 20-21
  LumpMarks marks = MarksIn(wad.Bytes());
  for (const uint64_t offset : {15, 21, 13}) marks.Count(offset);
  EXPECT_EQ(marks.Table(),
            "lump\tname\toffset\tsize\tmarks\tfirst\tlast\n"
            "0\tWHOLE\t12\t10\t3\t13\t21\n"
            "3\tSHARED\t12\t10\t3\t13\t21\n"
            "2\tINNER\t14\t2\t1\t15\t15\n"
            "4\tTAIL\t20\t2\t1\t21\t21\n");
}

// An early lump that reaches far: the index looks back past the lumps that end before the mark.
TEST(LumpMarksTest, FindsALongLumpBeforeShortOnes) {
  MadeUpWad wad;
  wad.Add("A", "aa");  // 12-13
  wad.Add("B", "bb");  // 14-15
  wad.Add("C", "cc");  // 16-17
  wad.AddEntry("LONG", 12, 6);
  LumpMarks marks = MarksIn(wad.Bytes());
  marks.Count(17);
  marks.Count(12);
  EXPECT_EQ(marks.Table(),
            "lump\tname\toffset\tsize\tmarks\tfirst\tlast\n"
            "0\tA\t12\t2\t1\t12\t12\n"
            "3\tLONG\t12\t6\t2\t12\t17\n"
            "2\tC\t16\t2\t1\t17\t17\n");
}

// Sorted by the offset of each lump's first mark, whatever the directory's order or the marks';
// at most twelve lines, and the rest counted.
TEST(LumpMarksTest, ShowsTwelveLumpsByTheirFirstMarkThenCountsTheRest) {
  MadeUpWad wad;
  std::vector<uint32_t> offsets;
  for (int index = 0; index < 15; ++index) {
    offsets.push_back(wad.Add("L" + std::to_string(index), "xxxx"));
  }
  LumpMarks marks = MarksIn(wad.Bytes());
  for (int index = 14; index >= 0; --index) marks.Count(offsets[index] + (index % 4));
  const std::string text = marks.Text("doom.wad", "veldrim: ", kMostLumpsInSummary);
  EXPECT_TRUE(testing::FitsEightyColumns(text));
  std::string expected = "veldrim: marks in 15 of the 15 lumps of doom.wad:\n";
  for (int index = 0; index < 12; ++index) {
    expected += "  L" + std::to_string(index) + " (lump " + std::to_string(index) +
                "): 1 mark, at offset " + std::to_string(offsets[index] + (index % 4)) + "\n";
  }
  expected += "  and 3 more lumps\n";
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(marks.Text("doom.wad", "", 14).ends_with("  and 1 more lump\n"));
}

}  // namespace
}  // namespace veldrim
