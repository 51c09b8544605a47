#include "hosts/command_line/run_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/command_line/progress_line.h"
#include "support/tool_doubles.h"

namespace veldrim::testing {
namespace {

// A clock that stands still until the test moves it, and counts how often it is read.
class FakeClock final : public ProgressClock {
 public:
  uint64_t Milliseconds() override {
    ++reads;
    return now;
  }

  uint64_t now = 5'000;
  int reads = 0;
};

// The list is the one file whose length is asked for.
class ListAccount final : public HostAccount {
 public:
  explicit ListAccount(std::optional<uint64_t> length) : length_(length) {}

  std::optional<HostFailure> LastFailure() const override { return std::nullopt; }
  std::string HostName(std::string_view dos_path) const override { return std::string(dos_path); }
  std::optional<uint64_t> FileLength(uint16_t /*handle*/) const override { return length_; }

 private:
  std::optional<uint64_t> length_;
};

constexpr uint16_t kList = 5;

struct Progress {
  explicit Progress(std::optional<uint64_t> list_length, bool character_device = false)
      : account(list_length), line(terminal), progress(account, line, clock) {
    progress.ListOpened(kList, character_device);
  }

  // `count` marks in runs of `run`, and as many list bytes, `bytes_each` a record.
  void Mark(uint64_t count, uint64_t bytes_each = 0, uint32_t run = 1) {
    const std::vector<uint32_t> offsets(run, 7);
    const std::vector<uint8_t> bytes(bytes_each * run, '1');
    for (uint64_t done = 0; done < count; done += run) {
      if (bytes_each > 0) progress.ListRead(bytes);
      progress.MarksBegin(offsets);
    }
  }

  FakeClock clock;
  ListAccount account;
  KeptOutput terminal;
  ProgressLine line;
  RunProgress progress;
};

struct TextCase {
  const char* name;
  std::optional<uint64_t> list_length;
  bool character_device;
  uint64_t marks;
  uint64_t bytes_each;
  uint64_t elapsed;
  std::string expected;
};

class RunProgressTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(RunProgressTextTest, SaysTheRecordsTheShareTheEstimateTheRateAndTheTimeLeft) {
  const TextCase& test = GetParam();
  Progress progress(test.list_length, test.character_device);
  progress.Mark(test.marks, test.bytes_each,
                static_cast<uint32_t>(std::min<uint64_t>(test.marks, 100)));
  EXPECT_EQ(progress.progress.Text(test.elapsed), test.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RunProgressTextTest,
    ::testing::Values(
        // 41,500 of 100,000 records of 10 bytes in 2 s: 41 %, about 2.8 s to go.
        TextCase{"Share", 1'000'000, false, 41'500, 10, 2'000,
                 "veldrim: 41,500 of about 100,000 records (41 %), 20.8 k marks/s, 3 s left"},
        // The estimate keeps two digits: 33,300 records in a third of the list.
        TextCase{"RoundedEstimate", 999'000, false, 33'300, 10, 1'500,
                 "veldrim: 33,300 of about 100,000 records (33 %), 22.2 k marks/s, 3 s left"},
        TextCase{"Millions", 250'000'000, false, 7'600'000, 10, 1'000,
                 "veldrim: 7,600,000 of about 25,000,000 records (30 %), 7.6 M marks/s, "
                 "3 s left"},
        TextCase{"Minutes", 1'000'000, false, 10'000, 10, 20'000,
                 "veldrim: 10,000 of about 100,000 records (10 %), 500 marks/s, 3 min left"},
        TextCase{"Hours", 1'000'000'000, false, 10'000, 10, 1'000,
                 "veldrim: 10,000 of about 100,000,000 records (0 %), 10.0 k marks/s, 3 h left"},
        TextCase{"SlowRate", 1'000, false, 300, 1, 1'000,
                 "veldrim: 300 of about 1,000 records (30 %), 300 marks/s, 3 s left"},
        // The whole list read: nothing left to wait for but the last marks.
        TextCase{"AllRead", 1'000, false, 1'000, 1, 4'000,
                 "veldrim: 1,000 of about 1,000 records (100 %), 250 marks/s"},
        TextCase{"Fifo", std::nullopt, true, 1'200, 6, 4'000,
                 "veldrim: 1,200 records, 300 marks/s"},
        // A list whose length the host cannot tell is taken as read as it comes.
        TextCase{"UnknownLength", std::nullopt, false, 1'200, 6, 4'000,
                 "veldrim: 1,200 records, 300 marks/s"},
        TextCase{"OneRecord", std::nullopt, true, 1, 6, 4'000, "veldrim: 1 record, 0 marks/s"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(RunProgressTest, ShowsNothingInTheFirstSecondThenAboutFourTimesASecond) {
  Progress progress(std::nullopt, true);
  std::vector<size_t> lines;
  for (int step = 1; step <= 12; ++step) {
    progress.clock.now += 125;
    progress.Mark(1);
    size_t shown = 0;
    for (const char character : progress.terminal.written) shown += character == '\r' ? 1 : 0;
    lines.push_back(shown);
  }
  // Shown past the first second (the ninth step), then every second step: 250 ms apart.
  EXPECT_EQ(lines, (std::vector<size_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(progress.terminal.written.substr(0, 10), "\rveldrim: ");
}

TEST(RunProgressTest, ClearsTheLineAtTheEndAndShowsNothingAfter) {
  for (const bool error : {false, true}) {
    Progress progress(std::nullopt, true);
    progress.clock.now += 2'000;
    progress.Mark(10, 0, 10);
    const std::string shown = "veldrim: 10 records, 5 marks/s";
    ASSERT_EQ(progress.terminal.written, "\r" + shown);
    if (error) {
      progress.progress.ErrorRaised(RunError::kBadFileNameOrNumber, {});
    } else {
      progress.progress.RunEnds(0);
    }
    const std::string cleared = "\r" + shown + "\r" + std::string(shown.size(), ' ') + "\r";
    EXPECT_EQ(progress.terminal.written, cleared);
    progress.clock.now += 2'000;
    progress.Mark(10, 0, 10);
    EXPECT_EQ(progress.terminal.written, cleared);
  }
}

TEST(RunProgressTest, ReadsTheClockOnlyEveryFewThousandFactsWhereTheyComeFast) {
  Progress progress(std::nullopt, true);
  const int before = progress.clock.reads;
  progress.Mark(1'000'000);
  EXPECT_LT(progress.clock.reads - before, 300);
}

TEST(RunProgressTest, ReadsTheClockForEachFactWhereTheyComeSlowly) {
  Progress progress(std::nullopt, true);
  progress.clock.now += 2'000;
  for (int record = 0; record < 10; ++record) {
    progress.clock.now += 300;
    progress.Mark(1);
  }
  // Each record a new line: the stride has stayed at one fact.
  size_t lines = 0;
  for (const char character : progress.terminal.written) lines += character == '\r' ? 1 : 0;
  EXPECT_EQ(lines, 10U);
}

TEST(RunProgressTest, ShowsThePassCountsAndGoesOnFromThemRecordByRecord) {
  Progress progress(4'000);
  progress.clock.now += 2'000;
  progress.progress.PassCounted({300, 0, 1'200});
  EXPECT_EQ(progress.terminal.written,
            "\rveldrim: 300 of about 1,000 records (30 %), 0 marks/s, 5 s left");
  progress.progress.PassCounted({300, 300, 1'200});
  progress.progress.PlainRecordsMarked(300, 1);
  progress.Mark(100, 4);
  EXPECT_EQ(progress.progress.Text(2'000),
            "veldrim: 400 of about 1,000 records (40 %), 200 marks/s, 3 s left");
}

TEST(RunProgressTest, APassThatMarkedNothingLeavesEveryRecordToTheRecordByRecordWay) {
  Progress progress(4'000);
  progress.progress.PassCounted({300, 0, 1'200});
  progress.Mark(100, 4);
  EXPECT_EQ(progress.progress.Text(1'000),
            "veldrim: 100 of about 1,000 records (10 %), 100 marks/s, 9 s left");
}

TEST(ProgressLineTest, BlanksWhatALongerLineLeftAndClearsBeforeEveryOtherText) {
  KeptOutput terminal;
  ProgressLine line(terminal);
  KeptOutput output;
  AfterProgressLine after(line, output);
  after.Write("first\n");
  EXPECT_EQ(terminal.written, "");
  line.Show("abcdef");
  line.Show("xyz");
  EXPECT_EQ(terminal.written, "\rabcdef\rxyz   \b\b\b");
  after.Write("text\n");
  EXPECT_EQ(terminal.written, "\rabcdef\rxyz   \b\b\b\r   \r");
  EXPECT_EQ(output.written, "first\ntext\n");
  // Cleared once: the next text finds nothing to clear.
  after.Write("more\n");
  EXPECT_EQ(terminal.written, "\rabcdef\rxyz   \b\b\b\r   \r");
}

TEST(RunProgressTest, KeepsTheLineNarrowerThanTheTerminal) {
  Progress progress(8'000'000'000);
  progress.clock.now += 8'000;
  progress.progress.PassCounted({41'503'112, 41'000'000, 3'320'248'960});
  EXPECT_EQ(progress.terminal.written,
            "\r41,503,112 of about 100,000,000 records (41 %), 5.1 M marks/s, 12 s left");
}

}  // namespace
}  // namespace veldrim::testing
