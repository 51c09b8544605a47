// Runs under a limit of address space (ulimit -v): a shortage of memory is the run's "Out of
// memory" report, or one line on standard error outside a run, and never an abort or a signal.

#include <sys/resource.h>

#include <ostream>
#include <string>
#include <vector>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELDRIM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELDRIM_ADDRESS_SANITIZER 1
#endif
#endif

namespace veldrim::end_to_end {
namespace {

constexpr rlim_t kMebibyte = 1024 * 1024;

// The address sanitizer reserves terabytes of address space at start, which no limit leaves.
#if defined(VELDRIM_ADDRESS_SANITIZER)
constexpr bool kLimitsApply = false;
#else
constexpr bool kLimitsApply = true;
#endif

// 65,536 positions 32 KiB apart, each listed twice: every one lies in a window of positions of its
// own, and its second listing finds the mark of the first.
std::string SparseList() {
  std::string list;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint64_t index = 0; index < 65536; ++index) {
      list += std::to_string(index * 32768 + 1) + ",0\r\n";
    }
  }
  return list;
}

TEST(MemoryLimitsTest, DryRunOfASparseListFitsIn128MiB) {
  if (!kLimitsApply) GTEST_SKIP() << "an address sanitizer needs an unlimited address space";
  ScratchDirectory directory;
  directory.Write("white.dat", SparseList());
  RunOptions options;
  options.arguments = {"--dry-run"};
  options.address_space_limit = 128 * kMebibyte;
  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.standard_output,
            "dry run: 131072 records read; 0 marks would change a byte, 65536 find 04h there "
            "already, 65536 lie past the end; doom.wad would be created, 2147450881 bytes long\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(directory.Names(), (std::vector<std::string>{"white.dat"}));
}

}  // namespace
}  // namespace veldrim::end_to_end
