// Runs under a limit of address space (ulimit -v): a shortage of memory is the run's "Out of
// memory" report, or one line on standard error outside a run, and never an abort or a signal.

#include <elf.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <optional>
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

constexpr rlim_t kPage = 4096;
constexpr rlim_t kMebibyte = 1024 * 1024;
// The dynamic loader's own failure, when a limit leaves too little to load the program at all.
constexpr int kNotLoaded = 127;

// Whether the program names no dynamic loader: a 64-bit ELF file without an interpreter header.
bool LinkedStatically() {
  std::ifstream file(VELDRIM_EXECUTABLE, std::ios::binary);
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return false;
  }
  for (unsigned index = 0; index < header.e_phnum; ++index) {
    Elf64_Phdr program{};
    file.seekg(static_cast<std::streamoff>(header.e_phoff + index * header.e_phentsize));
    if (!file.read(reinterpret_cast<char*>(&program), sizeof program)) return false;
    if (program.p_type == PT_INTERP) return false;
  }
  return true;
}

// A limit too low for the program to start at all: the dynamic loader's failure or, in a
// statically linked program, the C run-time's before the program's own code runs: glibc ends
// with exit code 127 and a line, or, short while it sets up its library search path, by SIGSEGV
// with nothing said, as does the kernel when it cannot map the program. Only the search for the
// lowest limit takes this: the sweep above it fails on every signal.
bool StartUpRanShort(const RunResult& result) {
  static const bool linked_statically = LinkedStatically();
  return result.exit_code == kNotLoaded ||
         (linked_statically && result.signal == SIGSEGV && result.standard_output.empty() &&
          result.standard_error.empty());
}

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

struct SweepCase {
  const char* name;
  std::vector<std::string> arguments;
  std::optional<std::string> list;
  std::optional<std::string> target;
  // What the run gives with memory enough.
  std::string standard_output;
  std::string standard_error;
  int exit_code;
  std::optional<std::string> target_after;  // when the run changes or makes the target
};

void PrintTo(const SweepCase& test, std::ostream* stream) { *stream << test.name; }

class AddressSpaceSweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  RunResult RunWithin(rlim_t limit) {
    ScratchDirectory directory;
    if (GetParam().list) directory.Write("white.dat", *GetParam().list);
    if (GetParam().target) directory.Write("doom.wad", *GetParam().target);
    RunOptions options;
    options.arguments = GetParam().arguments;
    options.address_space_limit = limit;
    RunResult result = RunVeldrim(directory.path(), options);
    ExpectTargetOnTheWay(directory);
    return result;
  }

  bool Succeeded(const RunResult& result) const {
    return result.signal == 0 && result.exit_code == GetParam().exit_code &&
           result.standard_output == GetParam().standard_output &&
           result.standard_error == GetParam().standard_error;
  }

 private:
  // Whatever stopped the run, the target holds its bytes before or after each mark, nothing else.
  void ExpectTargetOnTheWay(const ScratchDirectory& directory) const {
    const std::string before = GetParam().target.value_or("");
    const std::string after = GetParam().target_after.value_or(before);
    if (!directory.Exists("doom.wad")) {
      EXPECT_FALSE(GetParam().target.has_value()) << "the target was removed";
      return;
    }
    const std::string now = directory.Read("doom.wad");
    ASSERT_LE(now.size(), after.size()) << ::testing::PrintToString(now);
    for (size_t index = 0; index < now.size(); ++index) {
      const bool was = index < before.size() ? now[index] == before[index] : now[index] == '\0';
      EXPECT_TRUE(was || now[index] == after[index])
          << "byte " << index << " of " << ::testing::PrintToString(now);
    }
  }
};

// From the smallest limit at which the program loads at all, page by page, up to the first at
// which it does all it should: every run in between ends with a report of the shortage.
TEST_P(AddressSpaceSweepTest, EndsWithAReportUntilThereIsEnough) {
  if (!kLimitsApply) GTEST_SKIP() << "an address sanitizer needs an unlimited address space";
  rlim_t loads = 64 * kMebibyte;
  ASSERT_TRUE(Succeeded(RunWithin(loads))) << "the run must succeed with 64 MiB";
  rlim_t fails_to_load = kMebibyte;
  while (loads - fails_to_load > kPage) {
    const rlim_t middle = (fails_to_load + loads) / 2 / kPage * kPage;
    (StartUpRanShort(RunWithin(middle)) ? fails_to_load : loads) = middle;
  }

  int reports = 0;
  for (rlim_t limit = loads; limit <= loads + 16 * kMebibyte; limit += kPage) {
    const RunResult result = RunWithin(limit);
    const std::string where = "with " + std::to_string(limit / 1024) + " KiB";
    ASSERT_EQ(result.signal, 0) << where;
    ASSERT_FALSE(result.timed_out) << where;
    if (Succeeded(result)) {
      // The reserve alone needs more than loading leaves, so some limits must have run short.
      EXPECT_GT(reports, 0) << "from " << loads / 1024 << " KiB up to " << where;
      return;
    }
    if (result.exit_code == kNotLoaded) continue;
    ASSERT_EQ(result.exit_code, 7) << where << ": " << result.standard_error;
    ++reports;
    if (result.standard_output.empty()) {
      EXPECT_EQ(result.standard_error, "veldrim: out of memory\n") << where;
    } else {
      EXPECT_TRUE(IsErrorReport(result.standard_output, "Out of memory")) << where;
      EXPECT_TRUE(result.standard_error.empty() ||
                  (result.standard_error.starts_with("veldrim: ") &&
                   result.standard_error.find('\n') == result.standard_error.size() - 1))
          << where << ": " << result.standard_error;
    }
  }
  FAIL() << "no limit up to 16 MiB above " << loads / 1024 << " KiB is enough";
}

const std::string kMarkedTarget =
    "a\x04"
    "cd\x04"
    "f";

INSTANTIATE_TEST_SUITE_P(
    Actions, AddressSpaceSweepTest,
    ::testing::Values(
        SweepCase{"Run", {}, "2,0\r\n5,0\r\n", "abcdef", "", "", 0, kMarkedTarget},
        SweepCase{"RunThatCreatesTheTarget",
                  {},
                  "2,0\r\n5,0\r\n",
                  std::nullopt,
                  "",
                  "",
                  0,
                  std::string("\0\x04\0\0\x04", 5)},
        SweepCase{"FailedRun",
                  {},
                  std::nullopt,
                  "abcdef",
                  "\r\nFile not found in module VELDRIM  at address 1B4F:0034\r\n",
                  "veldrim: white.dat: No such file or directory\n",
                  53,
                  std::nullopt},
        SweepCase{"DryRun",
                  {"--dry-run"},
                  "2,0\r\n5,0\r\n",
                  "abcdef",
                  "dry run: 2 records read; 2 marks would change a byte, 0 find 04h there "
                  "already, 0 lie past the end; doom.wad would keep its length\n",
                  "",
                  0,
                  std::nullopt},
        SweepCase{"Version",
                  {"--version"},
                  std::nullopt,
                  "abcdef",
                  "veldrim " VELDRIM_VERSION "\n",
                  "",
                  0,
                  std::nullopt},
        SweepCase{"RefusedArgument",
                  {"somefile"},
                  std::nullopt,
                  "abcdef",
                  "",
                  "veldrim: unexpected argument 'somefile' (veldrim takes its files from the "
                  "current directory; see veldrim --help)\n",
                  2,
                  std::nullopt}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

}  // namespace
}  // namespace veldrim::end_to_end
