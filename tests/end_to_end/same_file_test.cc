// The list and the target one file under two names: the run would overwrite the list it is still
// reading. It is refused as a lock of another program is ("Permission denied"), but it says why.

#include <unistd.h>

#include <memory>
#include <string>

#include "end_to_end/private_mount.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

// Gives the list and the target one inode in four ways, each with and without a dry run, and
// expects the same refusal every time. A case picks the way; the test body stages it in a fresh
// scratch directory, runs the program there and compares the report, the diagnostic, the exit code
// and the list's bytes. A bind mount is seen only in the namespace of its holder, so that case
// also passes the holder on to the run.
constexpr char kList[] = "1,0\r\n";

enum class Sharing { kHardLink, kTargetLinksToList, kListLinksToTarget, kBindMount };

struct SameFileCase {
  const char* description;
  Sharing sharing;
  bool dry_run;
};

// gtest finds this overload by argument-dependent lookup and prints the description where it would
// otherwise dump the bytes of the struct.
void PrintTo(const SameFileCase& test, std::ostream* stream) { *stream << test.description; }

class SameFileTest : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(SameFileTest, IsPermissionDeniedAndNamedTheSameFile) {
  const SameFileCase& test = GetParam();
  ScratchDirectory directory;
  const std::string list = directory.PathOf("white.dat");
  const std::string target = directory.PathOf("doom.wad");
  RunOptions options;
  if (test.dry_run) options.arguments = {"--dry-run"};
  // Declared outside the switch so that the mount object outlives its case and is still there
  // while the run uses its namespace.
  std::unique_ptr<PrivateMount> mount;
  switch (test.sharing) {
    case Sharing::kHardLink:
      directory.Write("white.dat", kList);
      ASSERT_EQ(link(list.c_str(), target.c_str()), 0);
      break;
    case Sharing::kTargetLinksToList:
      directory.Write("white.dat", kList);
      // A relative link text is resolved from the directory of the link, so it names the list
      // beside it.
      ASSERT_EQ(symlink("white.dat", target.c_str()), 0);
      break;
    case Sharing::kListLinksToTarget:
      directory.Write("doom.wad", kList);
      ASSERT_EQ(symlink("doom.wad", list.c_str()), 0);
      break;
    case Sharing::kBindMount:
      directory.Write("white.dat", kList);
      // A bind mount of a file needs an existing file to cover, so both names are created first.
      directory.Write("doom.wad", "abc");
      mount = std::make_unique<PrivateMount>(PrivateMount::Bind{list, target});
      if (!mount->failure().empty()) GTEST_SKIP() << mount->failure();
      options.mount_namespace_of = mount->holder();
      break;
  }

  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Permission denied"));
  EXPECT_EQ(ReportLocation(result.standard_output), "1B4F:004D");
  EXPECT_EQ(result.standard_error,
            "veldrim: doom.wad: is the same file as white.dat, which is open already\n");
  EXPECT_EQ(result.exit_code, 70);
  // Where the list is a symbolic link, this reads through it, so the shared bytes are checked
  // whichever name holds them.
  EXPECT_EQ(directory.Read("white.dat"), kList);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SameFileTest,
    ::testing::Values(SameFileCase{"HardLink", Sharing::kHardLink, false},
                      SameFileCase{"TargetLinksToList", Sharing::kTargetLinksToList, false},
                      SameFileCase{"ListLinksToTarget", Sharing::kListLinksToTarget, false},
                      SameFileCase{"BindMount", Sharing::kBindMount, false},
                      SameFileCase{"HardLinkInADryRun", Sharing::kHardLink, true},
                      SameFileCase{"TargetLinksToListInADryRun", Sharing::kTargetLinksToList, true},
                      SameFileCase{"ListLinksToTargetInADryRun", Sharing::kListLinksToTarget, true},
                      SameFileCase{"BindMountInADryRun", Sharing::kBindMount, true}),
    [](const ::testing::TestParamInfo<SameFileCase>& info) { return info.param.description; });

}  // namespace
}  // namespace veldrim::end_to_end
