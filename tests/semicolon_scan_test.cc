#include "hosts/command_line/semicolon_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldrim::testing {
namespace {

struct ScanCase {
  const char* name;
  std::vector<std::string> blocks;  // as the list is read
  int found_in;                     // the block whose scan tells of it, from 1; 0 for none
};

void PrintTo(const ScanCase& test, std::ostream* stream) { *stream << test.name; }

class SemicolonScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SemicolonScanTest, TellsOfTheFirstSemicolonOnce) {
  SemicolonScan scan;
  int told_in = 0;
  int block_number = 0;
  for (const std::string& block : GetParam().blocks) {
    ++block_number;
    if (scan.Scan({reinterpret_cast<const uint8_t*>(block.data()), block.size()})) {
      // With FirstBlock, told_in is 1 after the first block, so a second report for "3;0" would
      // fail here.
      EXPECT_EQ(told_in, 0) << "told twice";
      told_in = block_number;
    }
  }
  EXPECT_EQ(told_in, GetParam().found_in);
}

// The escape \x1A ends at the semicolon or the closing quote; a hex digit straight after it would
// be taken into the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, SemicolonScanTest,
    ::testing::Values(ScanCase{"None", {"1,0\r\n2,0\r\n", ""}, 0},
                      ScanCase{"FirstBlock", {"1;0\r\n2;0\r\n", "3;0"}, 1},
                      ScanCase{"LaterBlock", {"1,0\r\n", "", "2;0\r\n"}, 3},
                      ScanCase{"NothingAfterTheEndOfTheList", {"1,0\r\n\x1A;"}, 0},
                      ScanCase{"NothingInALaterBlockEither", {"1,0\x1A", "2;0"}, 0},
                      ScanCase{"BeforeTheEnd", {"1;0\x1A"}, 1}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

}  // namespace
}  // namespace veldrim::testing
