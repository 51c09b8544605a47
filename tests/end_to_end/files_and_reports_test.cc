// The built program on real files: which files it finds, what it creates, what it reports.

#include <sys/stat.h>

#include <string>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

class FilesAndReportsTest : public ::testing::Test {
 protected:
  RunResult Run(const RunOptions& options = {}) {
    const DirectorySnapshot before(directory_);
    RunResult result = RunVeldrim(directory_.path(), options);
    EXPECT_FALSE(result.timed_out);
    before.ExpectOnlyTargetChanged();
    return result;
  }

  ScratchDirectory directory_;
};

TEST_F(FilesAndReportsTest, MissingPositionListIsFileNotFoundAndCreatesNothing) {
  const RunResult result = Run();
  EXPECT_TRUE(IsErrorReport(result.standard_output, "File not found"));
  EXPECT_EQ(result.standard_error, "veldrim: white.dat: No such file or directory\n");
  EXPECT_EQ(result.exit_code, 53);
  EXPECT_TRUE(directory_.Names().empty()) << "no doom.wad may be created";
}

// The superuser could write the file; the program must refuse anyway.
TEST_F(FilesAndReportsTest, TargetWithoutWritePermissionIsPathFileAccessError) {
  directory_.Write("white.dat", "1,0\r\n");
  directory_.Write("doom.wad", "unchanged", 0444);
  const RunResult result = Run();
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Path/File access error"));
  EXPECT_EQ(result.standard_error, "veldrim: doom.wad: " + ReadOnlyTargetReason("doom.wad") + "\n");
  EXPECT_EQ(result.exit_code, 75);
  EXPECT_EQ(directory_.Read("doom.wad"), "unchanged");
}

TEST_F(FilesAndReportsTest, DirectoryNamedLikeThePositionListIsPathFileAccessError) {
  ASSERT_EQ(mkdir(directory_.PathOf("white.dat").c_str(), 0755), 0);
  const RunResult result = Run();
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Path/File access error"));
  EXPECT_EQ(result.standard_error, "veldrim: white.dat: is a directory\n");
  EXPECT_EQ(result.exit_code, 75);
  EXPECT_FALSE(directory_.Exists("doom.wad"));
}

// The location names the failing step: the same step shows the same value in every run, another
// step another offset in the same code segment.
TEST_F(FilesAndReportsTest, ErrorLocationIsAConstantOfTheFailingStep) {
  const std::string first = ReportLocation(Run().standard_output);
  const std::string again = ReportLocation(Run().standard_output);
  directory_.Write("white.dat", "");
  directory_.Write("doom.wad", "", 0444);
  const std::string target_step = ReportLocation(Run().standard_output);

  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(target_step.empty());
  EXPECT_EQ(first, again);
  EXPECT_EQ(first.substr(0, 4), target_step.substr(0, 4)) << "one code segment";
  EXPECT_NE(first.substr(5), target_step.substr(5)) << "one offset per step";
}

// Nobody reads the report any longer; the run must still end with its own exit code.
TEST_F(FilesAndReportsTest, ClosedStandardOutputDoesNotEndTheRunEarly) {
  RunOptions options;
  options.standard_output_closed = true;
  const RunResult result = Run(options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_code, 53);
  EXPECT_EQ(result.standard_error, "veldrim: white.dat: No such file or directory\n");
}

// With the list open, no descriptor is left for the target: that is no missing or refused file.
TEST_F(FilesAndReportsTest, NoDescriptorLeftIsTooManyFiles) {
  directory_.Write("white.dat", "1,0\r\n");
  directory_.Write("doom.wad", "abc");
  RunOptions options;
  options.open_file_limit = 4;
  const RunResult result = Run(options);
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Too many files"));
  EXPECT_EQ(ReportLocation(result.standard_output), "1B4F:004D");
  EXPECT_EQ(result.exit_code, 67);
  EXPECT_EQ(result.standard_error, "veldrim: doom.wad: Too many open files\n");
  EXPECT_EQ(directory_.Read("doom.wad"), "abc");
}

}  // namespace
}  // namespace veldrim::end_to_end
