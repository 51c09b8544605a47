// Where the marks land in a WAD file: the dry run's and -v's summaries, and --lumps's table.

#include <unistd.h>

#include <algorithm>
#include <string>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"
#include "support/made_up_wad.h"

namespace veldrim::end_to_end {
namespace {

using veldrim::testing::MadeUpWad;

// PLAYPAL at 12-15, the marker MAP01, MAP01/THINGS at 16-19, the directory at 20-67.
std::string SmallWad() {
  MadeUpWad wad("IWAD");
  wad.Add("PLAYPAL", "pppp");
  wad.Add("MAP01", "");
  wad.Add("THINGS", "tttt");
  return wad.Bytes();
}

// Positions are 1-based: 18 and 19 mark offsets 17 and 18, 13 offset 12, 30 the directory.
constexpr char kList[] = "18,0\r\n30,0\r\n13,0\r\n19,0\r\n";

TEST(LumpsTest, DryRunSummaryNamesTheLumpsAfterItsLine) {
  ScratchDirectory directory;
  directory.Write("white.dat", kList);
  directory.Write("doom.wad", SmallWad());
  RunOptions options;
  options.arguments = {"-n"};
  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_EQ(result.standard_output,
            "dry run: 4 records read; 4 marks would change a byte, 0 find 04h there already,\n"
            "  0 lie past the end; doom.wad would keep its length\n"
            "marks in 2 of the 3 lumps of doom.wad:\n"
            "  PLAYPAL (lump 0): 1 mark, at offset 12\n"
            "  MAP01/THINGS (lump 2): 2 marks, offsets 17 to 18\n"
            "1 mark in the directory: the file's lump table changes (at offset 29)\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(directory.Read("doom.wad"), SmallWad());
}

TEST(LumpsTest, VerboseSummaryNamesTheLumpsAsTheFileWasBeforeTheRun) {
  ScratchDirectory directory;
  directory.Write("white.dat", kList);
  directory.Write("doom.wad", SmallWad());
  RunOptions options;
  options.arguments = {"-v"};
  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_error,
            "veldrim: 4 records read; 4 marks changed a byte, 0 found 04h there already,\n"
            "  0 lay past the end; doom.wad kept its length\n"
            "veldrim: marks in 2 of the 3 lumps of doom.wad:\n"
            "  PLAYPAL (lump 0): 1 mark, at offset 12\n"
            "  MAP01/THINGS (lump 2): 2 marks, offsets 17 to 18\n"
            "veldrim: 1 mark in the directory: the file's lump table changes (at offset 29)\n");
}

TEST(LumpsTest, LumpsOptionPrintsTheTableInsteadOfTheSummary) {
  ScratchDirectory directory;
  directory.Write("white.dat", kList);
  directory.Write("doom.wad", SmallWad());
  RunOptions options;
  options.arguments = {"--lumps"};
  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_EQ(result.standard_output,
            "lump\tname\toffset\tsize\tmarks\tfirst\tlast\n"
            "0\tPLAYPAL\t12\t4\t1\t12\t12\n"
            "2\tMAP01/THINGS\t16\t4\t2\t17\t18\n"
            "-\t(directory)\t20\t48\t1\t29\t29\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(directory.Read("doom.wad"), SmallWad());

  // A target that is no WAD file has no lumps: the header line alone, and no error.
  directory.Write("doom.wad", std::string(40, 'x'));
  const RunResult plain = RunVeldrim(directory.path(), options);
  EXPECT_EQ(plain.standard_output, "lump\tname\toffset\tsize\tmarks\tfirst\tlast\n");
  EXPECT_EQ(plain.exit_code, 0);
}

// A WAD whose directory runs past its end is taken as no WAD: the summary is the plain one.
TEST(LumpsTest, BrokenDirectoryGivesThePlainSummary) {
  ScratchDirectory directory;
  directory.Write("white.dat", kList);
  const std::string wad = SmallWad();
  directory.Write("doom.wad", wad.substr(0, wad.size() - 1));
  RunOptions options;
  options.arguments = {"-n"};
  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_EQ(result.standard_output,
            "dry run: 4 records read; 4 marks would change a byte, 0 find 04h there already,\n"
            "  0 lie past the end; doom.wad would keep its length\n");
  EXPECT_EQ(result.exit_code, 0);
}

// The IWAD that the freedoom package installs: its maps' lumps carry their map's name.
TEST(LumpsTest, RealIwadNamesMapLumps) {
  const std::string iwad = "/usr/share/games/doom/freedoom2.wad";
  if (access(iwad.c_str(), R_OK) != 0) {
    GTEST_SKIP() << "no freedoom2.wad here: install the Debian package freedoom";
  }
  ScratchDirectory directory;
  // Offsets 0 (the header), 100,000, and the last byte of the file.
  const std::string contents = ReadFile(iwad);
  directory.Write("white.dat", "1,0\r\n100001,0\r\n" + std::to_string(contents.size()) + ",0\r\n");
  RunOptions options;
  options.arguments = {"--lumps", "--target", iwad};
  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_EQ(result.exit_code, 0);
  // The header, one lump, and the directory, which ends the file.
  const std::string& table = result.standard_output;
  EXPECT_TRUE(
      table.starts_with("lump\tname\toffset\tsize\tmarks\tfirst\tlast\n"
                        "-\t(header)\t0\t12\t1\t0\t0\n"))
      << table;
  const std::string last = std::to_string(contents.size() - 1);
  EXPECT_TRUE(table.ends_with("\t1\t" + last + "\t" + last + "\n")) << table;
  EXPECT_NE(table.find("\n-\t(directory)\t"), std::string::npos) << table;
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4) << table;
  EXPECT_EQ(ReadFile(iwad), contents);
}

}  // namespace
}  // namespace veldrim::end_to_end
