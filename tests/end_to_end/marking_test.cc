// The marks: the byte 04h at every listed 1-based position of doom.wad, nothing else changed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "end_to_end/progress_texts.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

constexpr char kMark = '\x04';

// Tests put doom.wad in place first, if they want one, and then call Run, which writes the list,
// runs the program and compares the directory with its state just before the run.
class MarkingTest : public ::testing::Test {
 protected:
  // A successful run says no more on standard error than `notice`.
  RunResult Run(std::string_view position_list, const RunOptions& options = {},
                std::string_view notice = "") {
    // The list is written before the snapshot, so it belongs to the state that the run must leave
    // alone.
    directory_.Write("white.dat", position_list);
    const DirectorySnapshot before(directory_);
    RunResult result = RunVeldrim(directory_.path(), options);
    EXPECT_FALSE(result.timed_out);
    // Standard error is compared only after exit code 0; a test that expects a failure has to
    // check the message itself.
    if (result.exit_code == 0) {
      EXPECT_EQ(result.standard_error, notice);
    }
    before.ExpectOnlyTargetChanged();
    return result;
  }

  // A target whose bytes are all distinct from the mark, so that every change shows.
  static std::string Pattern(size_t length) {
    // The letters A to Z repeat, so index 26 is 'A' again. None of them is 04h or the NUL that
    // fills a grown target.
    std::string bytes;
    for (size_t index = 0; index < length; ++index) {
      bytes.push_back(static_cast<char>('A' + index % 26));
    }
    return bytes;
  }

  ScratchDirectory directory_;
};

TEST_F(MarkingTest, ListedPositionsInsideTheTargetChangeExactlyThoseBytes) {
  directory_.Write("doom.wad", Pattern(64));
  const RunResult result = Run("5,0\r\n1,0\r\n64,0\r\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_code, 0);
  std::string expected = Pattern(64);
  // Positions count from 1 and indexes from 0: 5, 1 and 64 land at 4, 0 and 63. Position 64 is the
  // last byte, so the target does not grow and no notice is expected.
  expected[4] = expected[0] = expected[63] = kMark;
  EXPECT_EQ(directory_.Read("doom.wad"), expected);
}

TEST_F(MarkingTest, PositionPastTheEndGrowsTheTargetToExactlyThatLength) {
  directory_.Write("doom.wad", Pattern(10));
  const RunResult result = Run("20,0\r\n", {}, "veldrim: doom.wad grew from 10 to 20 bytes\n");
  EXPECT_EQ(result.exit_code, 0);
  // Ten old bytes, nine NULs for positions 11 to 19 and the mark at position 20 make 20 bytes.
  EXPECT_EQ(directory_.Read("doom.wad"), Pattern(10) + std::string(9, '\0') + kMark);
}

// Both record forms, any order, repeats: the result is the set of positions.
TEST_F(MarkingTest, MissingTargetIsCreatedAsLongAsTheLargestPosition) {
  // The second values 1, 0, -7, 2 and 3 leave no trace in the result. Position 9 comes first, so
  // the later marks at 3 and 1 fall inside a target that already has its full length.
  const RunResult result = Run("9,1\r\n3 0\r\n9 -7\r\n1,2\r\n3,3\r\n", {},
                               "veldrim: doom.wad was created, 9 bytes long\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_code, 0);
  std::string expected(9, '\0');
  expected[0] = expected[2] = expected[8] = kMark;
  EXPECT_EQ(directory_.Read("doom.wad"), expected);
}

// The fixture comes from MarkingTest, which takes no parameter, so WithParamInterface adds it
// here.
class BadPositionTest : public MarkingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BadPositionTest, IsBadRecordNumberAfterTheEarlierMarks) {
  directory_.Write("doom.wad", Pattern(8));
  const RunResult result = Run(std::string("2,0\r\n") + GetParam() + ",0\r\n4,0\r\n");
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Bad record number"));
  EXPECT_EQ(result.standard_error,
            "veldrim: white.dat line 2, record 2: position \"" + std::string(GetParam()) +
                "\" is not a byte position (positions start at 1)" + MarkedUpToTheList(1) + "\n");
  EXPECT_EQ(result.exit_code, 63);
  std::string expected = Pattern(8);
  expected[1] = kMark;
  EXPECT_EQ(directory_.Read("doom.wad"), expected) << "earlier marks kept, later ones not made";
}

INSTANTIATE_TEST_SUITE_P(ZeroAndNegative, BadPositionTest,
                         ::testing::Values("0", "-1", "-2147483648"));

TEST_F(MarkingTest, LargestPositionMakesASparseFileOfThatLength) {
  const RunResult result =
      Run("2147483647,0\r\n", {}, "veldrim: doom.wad was created, 2,147,483,647 bytes long\n");
  // Exit code 61 is the one that goes with "Disk full", as in
  // FullDiskIsDiskFullAfterTheEarlierMarks.
  if (result.exit_code == 61) {
    GTEST_SKIP() << "this file system or the test's file size limit refuses a 2 GiB file";
  }
  EXPECT_EQ(result.standard_output, "");
  ASSERT_EQ(result.exit_code, 0);

  struct stat status;
  ASSERT_EQ(stat(directory_.PathOf("doom.wad").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 2147483647);
  // On Linux st_blocks counts units of 512 bytes, so the bound is 1 MiB, far below the 2 GiB
  // length.
  EXPECT_LT(status.st_blocks, 2048) << "only the last byte may take space";
  const int file = open(directory_.PathOf("doom.wad").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  char last[2] = {};
  // The last byte has offset 2147483646; reading starts one before it, to see the mark and the NUL
  // in front of it.
  EXPECT_EQ(pread(file, last, 2, 2147483646 - 1), 2);
  char start[4096];
  EXPECT_EQ(pread(file, start, sizeof start, 0), static_cast<ssize_t>(sizeof start));
  close(file);
  EXPECT_EQ(last[0], '\0');
  EXPECT_EQ(last[1], kMark);
  EXPECT_EQ(std::string(start, sizeof start), std::string(sizeof start, '\0'));
}

// The limit lets the target grow to 5 bytes: position 3 fits, 8 does not, and 2 after it is never
// written because the list is worked through in its own order.
TEST_F(MarkingTest, FullDiskIsDiskFullAfterTheEarlierMarks) {
  RunOptions options;
  options.file_size_limit = 5;
  const RunResult result = Run("3,0\r\n8,0\r\n2,0\r\n", options);
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Disk full"));
  EXPECT_EQ(result.standard_error, "veldrim: doom.wad: File too large at record 2 (position 8)" +
                                       MarkedUpToTheWrite(1) +
                                       "\n"
                                       "veldrim: doom.wad was created, 3 bytes long\n");
  EXPECT_EQ(result.exit_code, 61);
  EXPECT_EQ(directory_.Read("doom.wad"), std::string("\0\0\x04", 3));
}

}  // namespace
}  // namespace veldrim::end_to_end
