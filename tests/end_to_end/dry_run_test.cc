// The dry run: the list is read as a run reads it, the target only looked at.

#include <cstdint>
#include <string>
#include <vector>

#include "end_to_end/progress_texts.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"
#include "support/eighty_columns.h"

namespace veldrim::end_to_end {
namespace {

RunOptions DryRun() {
  RunOptions options;
  options.arguments = {"--dry-run"};
  return options;
}

// Position 2 changes a byte, 3 finds 04h there, 2 again finds the mark of its first listing, 9
// lies past the end of the six bytes.
TEST(DryRunTest, CountsWhatARunWouldChangeAndChangesNothing) {
  ScratchDirectory directory;
  directory.Write("white.dat", "2,0\r\n3,0\r\n2,0\r\n9,0\r\n");
  directory.Write("doom.wad", std::string("ab\x04"
                                          "def",
                                          6));
  const FileStamp before = StampOf(directory.PathOf("doom.wad"));

  const RunResult result = RunVeldrim(directory.path(), DryRun());
  EXPECT_EQ(result.standard_output,
            "dry run: 4 records read; 1 mark would change a byte, 2 find 04h there already,\n"
            "  1 lies past the end; doom.wad would grow to 9 bytes\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_code, 0);
  ExpectUnchanged(before, directory.PathOf("doom.wad"));
}

// A list error ends a dry run as it ends a run: the same report, the same exit code, and no
// summary; nothing is written before it either.
TEST(DryRunTest, FailsAsARunFails) {
  ScratchDirectory directory;
  directory.Write("white.dat", "2,0\r\n0,0\r\n");
  directory.Write("doom.wad", "abc");
  const RunResult dry = RunVeldrim(directory.path(), DryRun());
  EXPECT_EQ(directory.Read("doom.wad"), "abc");
  const RunResult real = RunVeldrim(directory.path());
  EXPECT_TRUE(IsErrorReport(dry.standard_output, "Bad record number"));
  EXPECT_EQ(dry.standard_output, real.standard_output);
  // The run says how far it got; the dry run marked nothing.
  EXPECT_EQ(dry.standard_error,
            "veldrim: white.dat line 2, record 2: position \"0\" is not a byte position "
            "(positions start at 1)" +
                kNoByteMarked + "\n");
  EXPECT_EQ(real.standard_error,
            "veldrim: white.dat line 2, record 2: position \"0\" is not a byte position "
            "(positions start at 1)" +
                MarkedUpToTheList(1) + "\n");
  EXPECT_EQ(dry.exit_code, 63);
  EXPECT_EQ(real.exit_code, 63);
  EXPECT_EQ(directory.Read("doom.wad"),
            "a\x04"
            "c");
}

// The list is read as a run reads it, warnings included.
TEST(DryRunTest, WarnsAsARunWarns) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1;0\r\n2;0\r\n");
  directory.Write("doom.wad", "abc");
  const RunResult dry = RunVeldrim(directory.path(), DryRun());
  EXPECT_EQ(dry.standard_error,
            "veldrim: warning: white.dat holds a \";\", which is read as part of a field, not as "
            "a separator; fields are separated by commas, spaces or line ends\n");
  EXPECT_EQ(dry.exit_code, 0);
  const RunResult real = RunVeldrim(directory.path());
  EXPECT_EQ(real.standard_error, dry.standard_error);
  EXPECT_EQ(directory.Read("doom.wad"),
            "\x04"
            "bc");
}

// -q leaves out the warnings of a dry run too, not its summary; -v adds nothing to it.
TEST(DryRunTest, QuietAndVerboseLeaveTheSummaryAsItIs) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1;0\r\n2;0\r\n");
  directory.Write("doom.wad", "abc");
  RunOptions options;
  options.arguments = {"-n", "-q", "-v"};
  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_EQ(result.standard_output,
            "dry run: 1 record read; 1 mark would change a byte, 0 find 04h there already,\n"
            "  0 lie past the end; doom.wad would keep its length\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(directory.Read("doom.wad"), "abc");
}

// Counts of thousands, grouped, and a length in the billions still fit the terminal.
TEST(DryRunTest, LongSummaryFitsEightyColumns) {
  ScratchDirectory directory;
  std::string list;
  for (int position = 1; position <= 1000; ++position) list += std::to_string(position) + ",0\r\n";
  list += list;
  for (int64_t position = 2147482648; position <= 2147483647; ++position) {
    list += std::to_string(position) + ",0\r\n";
  }
  directory.Write("white.dat", list);
  directory.Write("doom.wad", std::string(1000, 'a'));

  const RunResult result = RunVeldrim(directory.path(), DryRun());
  EXPECT_EQ(result.standard_output,
            "dry run: 3,000 records read; 1,000 marks would change a byte,\n"
            "  1,000 find 04h there already, 1,000 lie past the end;\n"
            "  doom.wad would grow to 2,147,483,647 bytes\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(testing::FitsEightyColumns(result.standard_output));
}

}  // namespace
}  // namespace veldrim::end_to_end
