// Which entries the run takes for its two names, and that it never creates through a link.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

constexpr char kUntouched[] = "untouched";

struct LookupCase {
  const char* description;
  std::vector<std::string> files;        // each holds kUntouched
  std::vector<std::string> directories;  // made empty
  std::vector<std::string> dangling_links;
  std::string list;     // the entry that holds the list "1,0"
  std::string patched;  // the entry that must receive the mark
};

void PrintTo(const LookupCase& test, std::ostream* stream) { *stream << test.description; }

class NameLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(NameLookupTest, PatchesTheEntryOfTheLookupOrderOnly) {
  const LookupCase& test = GetParam();
  ScratchDirectory directory;
  for (const std::string& name : test.files) directory.Write(name, kUntouched);
  for (const std::string& name : test.directories) {
    ASSERT_EQ(mkdir(directory.PathOf(name).c_str(), 0755), 0) << name;
  }
  for (const std::string& name : test.dangling_links) {
    ASSERT_EQ(symlink("nowhere/at/all", directory.PathOf(name).c_str()), 0) << name;
  }
  directory.Write(test.list, "1,0\r\n");

  const RunResult result = RunVeldrim(directory.path());
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_code, 0);
  for (const std::string& name : test.files) {
    if (name == test.list) continue;
    EXPECT_EQ(directory.Read(name), name == test.patched ? "\x04ntouched" : kUntouched) << name;
  }
  EXPECT_EQ(directory.Read(test.list), "1,0\r\n");
}

INSTANTIATE_TEST_SUITE_P(Order, NameLookupTest,
                         ::testing::Values(LookupCase{"LowerCaseBeforeUpperCase",
                                                      {"DOOM.WAD", "doom.wad", "WHITE.DAT"},
                                                      {},
                                                      {},
                                                      "white.dat",
                                                      "doom.wad"},
                                           LookupCase{"UpperCaseBeforeOtherSpellings",
                                                      {"Doom.Wad", "DOOM.WAD", "White.Dat"},
                                                      {},
                                                      {},
                                                      "WHITE.DAT",
                                                      "DOOM.WAD"},
                                           LookupCase{"FirstOtherSpellingInByteOrder",
                                                      {"dOOM.wad", "Doom.Wad", "doom.WAD"},
                                                      {},
                                                      {},
                                                      "White.dat",
                                                      "Doom.Wad"},
                                           LookupCase{"DirectoryInUpperCaseHidesNothing",
                                                      {"doom.wad"},
                                                      {"DOOM.WAD", "WHITE.DAT"},
                                                      {},
                                                      "white.dat",
                                                      "doom.wad"},
                                           LookupCase{"DanglingLinkInUpperCaseHidesNothing",
                                                      {"doom.wad"},
                                                      {},
                                                      {"DOOM.WAD", "WHITE.DAT"},
                                                      "white.dat",
                                                      "doom.wad"}),
                         [](const ::testing::TestParamInfo<LookupCase>& info) {
                           return info.param.description;
                         });

// In a shared directory a planted link must not make the run create a file where it points.
TEST(CreateThroughLinkTest, DanglingLinkIsPathFileAccessErrorAndCreatesNothing) {
  ScratchDirectory outside;
  ScratchDirectory directory;
  directory.Write("white.dat", "3,0\r\n");
  const std::string victim = outside.PathOf("victim");
  ASSERT_EQ(symlink(victim.c_str(), directory.PathOf("doom.wad").c_str()), 0);

  const RunResult result = RunVeldrim(directory.path());
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Path/File access error"));
  EXPECT_EQ(ReportLocation(result.standard_output), "1B4F:004D");
  EXPECT_EQ(result.exit_code, 75);
  EXPECT_FALSE(outside.Exists("victim"));
  EXPECT_TRUE(outside.Names().empty());
  EXPECT_EQ(directory.Names(), (std::vector<std::string>{"doom.wad", "white.dat"}));
}

TEST(CreateThroughLinkTest, LinkToAnExistingFileIsFollowed) {
  ScratchDirectory outside;
  ScratchDirectory directory;
  directory.Write("white.dat", "3,0\r\n");
  outside.Write("real.wad", "abcdef");
  ASSERT_EQ(symlink(outside.PathOf("real.wad").c_str(), directory.PathOf("doom.wad").c_str()), 0);

  const RunResult result = RunVeldrim(directory.path());
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(outside.Read("real.wad"),
            "ab\x04"
            "def");
}

}  // namespace
}  // namespace veldrim::end_to_end
