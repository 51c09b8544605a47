#include "hosts/tool/semicolon_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veldrim::testing {
namespace {

struct ScanCase {
  const char* name;
  std::vector<std::string> blocks;  // as the list is read
  std::optional<uint32_t> line;
};

void PrintTo(const ScanCase& test, std::ostream* stream) { *stream << test.name; }

class SemicolonScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SemicolonScanTest, FindsTheFirstSemicolonAndItsLine) {
  SemicolonScan scan;
  int found = 0;
  for (const std::string& block : GetParam().blocks) {
    found += scan.Scan({reinterpret_cast<const uint8_t*>(block.data()), block.size()}) ? 1 : 0;
  }
  EXPECT_EQ(scan.line(), GetParam().line);
  EXPECT_EQ(found, GetParam().line ? 1 : 0) << "told once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SemicolonScanTest,
    ::testing::Values(ScanCase{"None", {"1,0\r\n2,0\r\n"}, std::nullopt},
                      ScanCase{"FirstLine", {"1;0\r\n2;0\r\n"}, 1},
                      ScanCase{"CarriageReturnLineFeedIsOneLineEnd", {"1,0\r\n2,0\r\n3;0"}, 3},
                      ScanCase{"BareLineFeedsAndCarriageReturns", {"1\n\n2\r\r3;"}, 5},
                      ScanCase{"LineFeedTakesACarriageReturnAlong", {"1\n\r2\r\n\r3;"}, 4},
                      ScanCase{"LineEndSplitAcrossReads", {"1,0\r", "\n2;0"}, 2},
                      ScanCase{"NothingAfterTheEndOfTheList", {"1,0\r\n\x1A;"}, std::nullopt},
                      ScanCase{"LaterReadsAfterTheFirst", {"1;0\r\n", "2;0\r\n"}, 1}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

}  // namespace
}  // namespace veldrim::testing
