// --lf: a line feed alone ends a line of the list, as CR LF does.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/progress_texts.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

const std::string kTarget = "abcdefghijklmnop";

RunOptions LineFeedsAsLineEnds(std::vector<std::string> more_arguments = {}) {
  RunOptions options;
  options.arguments = {"--lf"};
  options.arguments.insert(options.arguments.end(), more_arguments.begin(), more_arguments.end());
  return options;
}

// The target with 04h at the given positions.
std::string Marked(const std::vector<int>& positions) {
  std::string target = kTarget;
  for (const int position : positions) target[static_cast<size_t>(position - 1)] = '\x04';
  return target;
}

struct LineFeedCase {
  const char* name;
  std::string list;
  std::vector<int> marked;  // the positions marked
  std::string report;       // the report's message; empty for a successful run
  int exit_code;
  std::string standard_error;
};

void PrintTo(const LineFeedCase& test, std::ostream* stream) { *stream << test.name; }

class LineFeedListTest : public ::testing::TestWithParam<LineFeedCase> {};

TEST_P(LineFeedListTest, ReadsALineFeedAloneAsALineEnd) {
  const LineFeedCase& test = GetParam();
  ScratchDirectory directory;
  directory.Write("white.dat", test.list);
  directory.Write("doom.wad", kTarget);
  const RunResult result = RunVeldrim(directory.path(), LineFeedsAsLineEnds());
  EXPECT_EQ(result.exit_code, test.exit_code);
  if (test.report.empty()) {
    EXPECT_EQ(result.standard_output, "");
  } else {
    EXPECT_TRUE(IsErrorReport(result.standard_output, test.report));
  }
  EXPECT_EQ(result.standard_error, test.standard_error);
  EXPECT_EQ(directory.Read("doom.wad"), Marked(test.marked));
}

// The list is read below in blocks of 512 bytes. A line feed alone as the last byte of the first
// block: the carriage return put before it fills the DOS read, the line feed comes with the next.
// A CR LF whose halves lie in the second and third blocks: nothing is put in. A line feed alone as
// the first byte of the fourth block, after the last byte of the third.
std::string ListAcrossBlockBoundaries() {
  std::string list = std::string(508, ' ') + "1,0\n";  // the line feed at 511
  list += std::string(508, ' ') + "2,0\r\n";           // the carriage return at 1023
  list += std::string(508, ' ') + "3,0\n";             // the line feed at 1536
  return list + "4,0\n5,0\n";
}

// A blank line reads as with CR LF: it begins a record whose position is an empty field.
INSTANTIATE_TEST_SUITE_P(
    Lists, LineFeedListTest,
    ::testing::Values(
        LineFeedCase{"UnixLineEnds", "1,0\n2,0\n3,0\n", {1, 2, 3}, "", 0, ""},
        LineFeedCase{"MixedLineEnds", "1,0\r\n2,0\n3,0\r\n4,0\n", {1, 2, 3, 4}, "", 0, ""},
        LineFeedCase{"NoLineEndAtTheEnd", "1,0\n2,0", {1, 2}, "", 0, ""},
        LineFeedCase{"BlankLineAtTheEnd",
                     "1,0\n2,0\n\n",
                     {1, 2},
                     "Input past end of file",
                     62,
                     "veldrim: white.dat line 4, record 3: the list ends before the record's "
                     "second value; line 3 is blank: a blank line begins a record; delete it" +
                         MarkedUpToTheList(2) + "\n"},
        LineFeedCase{"BlankLineBetweenRecords",
                     "1,0\n\n2,0\n",
                     {1},
                     "Bad record number",
                     63,
                     "veldrim: white.dat line 2, record 2: position \"\" is not a byte position "
                     "(positions start at 1); line 2 is blank: a blank line begins a record; "
                     "delete it" +
                         MarkedUpToTheList(1) + "\n"},
        LineFeedCase{"BlockBoundaries", ListAcrossBlockBoundaries(), {1, 2, 3, 4, 5}, "", 0, ""}),
    [](const ::testing::TestParamInfo<LineFeedCase>& info) { return info.param.name; });

TEST(LineFeedListDryRunTest, CountsTheRecordsAndChangesNothing) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\n2,0\n3,0\n");
  directory.Write("doom.wad", kTarget);
  struct stat before;
  ASSERT_EQ(stat(directory.PathOf("doom.wad").c_str(), &before), 0);
  const RunResult result = RunVeldrim(directory.path(), LineFeedsAsLineEnds({"-n"}));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output,
            "dry run: 3 records read; 3 marks would change a byte, 0 find 04h there already,\n"
            "  0 lie past the end; doom.wad would keep its length\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(directory.Read("doom.wad"), kTarget);
  struct stat after;
  ASSERT_EQ(stat(directory.PathOf("doom.wad").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(LineFeedListFifoTest, CarriageReturnAndLineFeedInTwoReads) {
  ScratchDirectory directory;
  const std::string list = directory.PathOf("white.dat");
  ASSERT_EQ(mkfifo(list.c_str(), 0644), 0);
  directory.Write("doom.wad", kTarget);

  RunResult result;
  std::thread run([&] { result = RunVeldrim(directory.path(), LineFeedsAsLineEnds()); });
  const int writer = OpenFifoForWriting(list, std::chrono::seconds(20));
  // The carriage return ends one read, its line feed begins the next.
  bool written = writer >= 0 && write(writer, "2,0\r", 4) == 4;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  written = written && write(writer, "\n5,0\n", 5) == 5;
  if (writer >= 0) close(writer);
  run.join();

  EXPECT_TRUE(written) << strerror(errno);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(directory.Read("doom.wad"), Marked({2, 5}));
}

}  // namespace
}  // namespace veldrim::end_to_end
