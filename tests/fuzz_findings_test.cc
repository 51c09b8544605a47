// The whole-run fuzzer's check as regular tests: the reference model of the list's syntax is
// itself held to the reader's rules, and the program must agree with it on lists chosen where
// the two ways of reading differ most, at block boundaries and at the string space's limit. An
// input that a fuzzer finds to break the check is added here as a case of its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/whole_run_reference_model.h"

namespace veldrim::testing {
namespace {

constexpr char kTarget[] = "0123456789ABCDEF";

ReferenceOutcome Model(const std::string& list) {
  return ModelRun(list, SimulatedDos::kMaximumFileSize);
}

struct ModelCase {
  std::string list;
  std::vector<int32_t> positions_written;
  uint16_t error;
  Step step;
};

TEST(ReferenceModelTest, ReadsListsAsTheReaderRulesSay) {
  const Step none = Step::kEndRun;
  const ModelCase cases[] = {
      {"", {}, 0, none},
      {"\x1A"
       "1,2",
       {},
       0,
       none},
      {"100,5\r\n", {100}, 0, none},
      {"100 5", {100}, 0, none},
      {"  100  ,  5  \r\n", {100}, 0, none},
      {"100\r\n5\r\n", {100}, 0, none},
      {"100 5 200 6\r\n", {100, 200}, 0, none},
      {"100 5 7\r\n200 6\r\n", {100, 7}, 62, Step::kReadSecondValue},
      // Line feeds alone stay in the field: the second value is 5200.
      {"100 5\n200 6\n", {100}, 62, Step::kReadSecondValue},
      {"100 5\n200000 6\n", {}, 6, Step::kReadSecondValue},
      {"100\t5\r\n", {}, 62, Step::kReadSecondValue},
      {"100 5\r\n\r\n", {100}, 62, Step::kReadSecondValue},
      {"100 5\r\n\x1A"
       "anything",
       {100},
       0,
       none},
      {"100 5\r\n  ", {100}, 62, Step::kReadPosition},
      {"100 5   \r\n", {100}, 0, none},
      {"100,\r\n", {100}, 0, none},
      {"100 5\r\n,7\r\n", {100}, 63, Step::kWriteAt},
      {"100\x1A"
       "5",
       {},
       62,
       Step::kReadSecondValue},
      {std::string("1\0"
                   "00 5\r\n",
                   7),
       {100},
       0,
       none},
      {"\"100\" 5", {}, 63, Step::kWriteAt},
      {"70000% 1", {}, 13, Step::kReadPosition},
      {"3 1 17000000 1", {3}, 61, Step::kWriteAt},
      {std::string(511, ' ') + "20,100\r\n", {20}, 0, none},
  };
  for (const ModelCase& test_case : cases) {
    const ReferenceOutcome outcome = Model(test_case.list);
    EXPECT_EQ(outcome.positions_written, test_case.positions_written) << test_case.list;
    EXPECT_EQ(outcome.error, test_case.error) << test_case.list;
    if (test_case.error != 0) {
      EXPECT_EQ(outcome.step, test_case.step) << test_case.list;
    }
  }
}

// Records whose separators, line ends, NUL and 1Ah bytes fall on every byte around the ends of
// the first and second 512-byte blocks.
TEST(RunMatchesReferenceModelTest, AroundBlockBoundaries) {
  const std::string records[] = {
      "123,45\r\n7 8\r\n",
      "1\r\n\n2 3\r\n",
      "5\n\r7 1\r\n9 9",
      "9 9\x1A"
      "1 1",
      std::string("1\0"
                  "2 3 4\r\n",
                  8),
      "12 3 \r\n,4\r\n",
      "4 5\r\n  ",
      "&H10 2D2\r\n1.5# 7%\r\n",
      "000000012,-32768\r\n0000000013 +32767\r\n-0 1",
      "+7,32768\r\n",
      "4294967297,1\r\n",
  };
  for (const std::string& record : records) {
    for (size_t boundary : {512u, 1024u}) {
      for (size_t start = boundary - 16; start <= boundary + 2; ++start) {
        const std::string list = std::string(start, ' ') + record;
        EXPECT_EQ(CompareRunWithModel(list, kTarget, Model(list)), "")
            << "the record starts at byte " << start << ": " << record;
      }
    }
  }
}

// A field is held whole in the string space; one byte more than it holds is error 14.
TEST(RunMatchesReferenceModelTest, LongestFieldFitsTheStringSpace) {
  for (uint32_t length : {kStringSpaceSize - 1, kStringSpaceSize, kStringSpaceSize + 1}) {
    // The number ends at the first letter, so a field that fits is position 3.
    std::string list(length, 'x');
    list.front() = '3';
    list += " 1\r\n";
    const ReferenceOutcome outcome = Model(list);
    EXPECT_EQ(outcome.error, length > kStringSpaceSize ? 14 : 0) << length;
    EXPECT_EQ(CompareRunWithModel(list, kTarget, outcome), "") << length;
  }
}

}  // namespace
}  // namespace veldrim::testing
