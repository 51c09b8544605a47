/*
 * Checks what the program tells a RunObserver while it reads a position list: the start of the
 * list, fields it cannot use, digits brought together by a tab or line feed, and the error that
 * ends the run. RecordingObserver turns each call into a line of text, and the table compares the
 * complete sequence, so an extra or misplaced event fails like a wrong one. Two further tests
 * cover a field too long for the string space and a run with no observer at all.
 */
#include "runtime/run_observer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

// Writes down every call, as one line each.
class RecordingObserver final : public RunObserver {
 public:
  void ListBegins(std::span<const uint8_t> bytes) override {
    events.push_back("list begins with " + std::to_string(bytes.size()) + " bytes");
  }
  // The text is copied into the event unescaped, so a line feed inside a field appears as one: the
  // row UnixLineEnds expects a position of "0" followed by a line feed.
  void FieldRejected(const Place& place, std::string_view text, RunError error) override {
    events.push_back(Describe(place) + " \"" + std::string(text) + "\" rejected with " +
                     std::to_string(CodeOf(error)));
  }
  void PositionBelowOne(const Place& place, std::string_view text) override {
    events.push_back(Describe(place) + " \"" + std::string(text) + "\" below 1");
  }
  void DigitsJoined(uint32_t line, char joiner, std::string_view before,
                    std::string_view after) override {
    // A joiner other than a tab is written down as a line feed.
    events.push_back("line " + std::to_string(line) + ": \"" + std::string(before) + "\" " +
                     (joiner == '\t' ? "tab" : "line feed") + " \"" + std::string(after) + "\"");
  }
  void ErrorRaised(RunError code, ErrorLocation location) override {
    events.push_back("error " + std::to_string(CodeOf(code)) + " at " +
                     HexDigits(location.offset, 4));
  }

  std::vector<std::string> events;

 private:
  static std::string Describe(const Place& place) {
    return "record " + std::to_string(place.record) + " line " + std::to_string(place.line) +
           (place.item == Item::kPosition ? " position" : " second value");
  }
};

struct ObserverCase {
  // Becomes part of the test name through the lambda after the table, so it has to be unique and
  // made of letters, digits or underscores.
  const char* name;
  std::string list;
  std::vector<std::string> events;  // after "list begins", when the list is not empty
};

void PrintTo(const ObserverCase& test, std::ostream* stream) { *stream << test.name; }

class RunObserverTest : public ::testing::TestWithParam<ObserverCase> {};

// The place of each event is counted in records and in lines, whatever the separators.
TEST_P(RunObserverTest, TellsWhatTheRunMeetsWhereItMeetsIt) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, GetParam().list);
  dos.AddFile(kTargetPath, "abcdefghijklmnopqrstuvwxyz");
  RecordingObserver observer;
  // The exit code is left aside here, since a failing row already has the error number among its
  // events.
  RunUntilTerminate(platform, [&] { RunProgram(platform, &observer); });

  // Added here for each row, which holds because no list in the table is empty.
  std::vector<std::string> expected = {"list begins with " +
                                       std::to_string(GetParam().list.size()) + " bytes"};
  expected.insert(expected.end(), GetParam().events.begin(), GetParam().events.end());
  EXPECT_EQ(observer.events, expected);
}

// A tab or lone line feed between digits does not end a number. In UnixLineEnds the second value
// of record 1 runs on from "0" to "20", the next position is the "0" after the comma, and nothing
// is left for its second value: error 62. A position below 1 is told before the second value is
// read, but error 63 comes only after that read, so TrailingBlankLine ends in 62 instead.
INSTANTIATE_TEST_SUITE_P(
    Lists, RunObserverTest,
    ::testing::Values(
        ObserverCase{"CleanRunTellsNothingMore", "1,0\r\n2,0\r\n", {}},
        ObserverCase{"PositionZero",
                     "1,0\r\n3 4 0,5\r\n",
                     {"record 3 line 2 position \"0\" below 1", "error 63 at 009E"}},
        ObserverCase{"BlankLineIsAnEmptyPosition",
                     "1,0\r\n\r\n5,70000\r\n",
                     {"record 2 line 2 position \"\" below 1", "error 63 at 009E"}},
        ObserverCase{"SecondValueOutOfRange",
                     "1,0\r\n5,70000\r\n",
                     {"record 2 line 2 second value \"70000\" rejected with 6", "error 6 at 0087"}},
        ObserverCase{"TypeMismatch",
                     "1.5%,0\r\n",
                     {"record 1 line 1 position \"1.5%\" rejected with 13", "error 13 at 007C"}},
        ObserverCase{"UnixLineEnds",
                     "10,0\n20,0\n",
                     {"line 1: \"0\" line feed \"20\"", "record 2 line 2 position \"0\n\" below 1",
                      "record 2 line 3 second value \"\" rejected with 62", "error 62 at 0087"}},
        ObserverCase{"TabBetweenNumbers",
                     "100\t5\r\n",
                     {"line 1: \"100\" tab \"5\"",
                      "record 1 line 2 second value \"\" rejected with 62", "error 62 at 0087"}},
        ObserverCase{"JoinedDigitsAfterManyLeadingLineFeeds",
                     std::string(300, '\n') + "1\t2,0\r\n",
                     {"line 301: \"1\" tab \"2\""}},
        ObserverCase{"TrailingBlankLine",
                     "1,0\r\n\r\n",
                     {"record 2 line 2 position \"\" below 1",
                      "record 2 line 3 second value \"\" rejected with 62", "error 62 at 0087"}}),
    [](const ::testing::TestParamInfo<ObserverCase>& info) { return info.param.name; });

// A field longer than the string space is told by its beginning, which holds at least what its
// conversion would have looked at.
TEST(RunObserverTest, FieldLongerThanTheStringSpaceIsToldByItsBeginning) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetStandardOutput(HandleKind::kFile);
  std::string field = "12";
  // Ends one character above kStringSpaceSize. The cycling digits let the comparison with the
  // field's beginning notice text that was shifted or taken from elsewhere.
  for (int digit = 0; field.size() <= kStringSpaceSize; digit = (digit + 1) % 10) {
    field += static_cast<char>('0' + digit);
  }
  dos.AddFile(kPositionListPath, field + ",0\r\n");
  RecordingObserver observer;
  EXPECT_EQ(RunUntilTerminate(platform, [&] { RunProgram(platform, &observer); }), 14);
  // The events are the start of the list, the rejection and the error; stopping here on another
  // count keeps the indexing below within bounds.
  ASSERT_EQ(observer.events.size(), 3u);
  const std::string prefix = "record 1 line 1 position \"";
  const std::string& rejected = observer.events[1];
  ASSERT_EQ(rejected.substr(0, prefix.size()), prefix);
  const std::string suffix = "\" rejected with 14";
  // Without this check the unsigned subtraction below could wrap around when prefix and suffix
  // overlap.
  ASSERT_GE(rejected.size(), prefix.size() + suffix.size());
  EXPECT_EQ(rejected.substr(rejected.size() - suffix.size()), suffix);
  const std::string text =
      rejected.substr(prefix.size(), rejected.size() - prefix.size() - suffix.size());
  EXPECT_GE(text.size(), 255u);
  EXPECT_EQ(field.substr(0, text.size()), text);
  EXPECT_EQ(observer.events[2], "error 14 at 007C");
}

TEST(RunObserverTest, RunWithoutObserverIsUnchanged) {
  for (const bool observed : {false, true}) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.SetStandardOutput(HandleKind::kFile);
    // The same list as in UnixLineEnds, which gives the observer joined digits, a position below
    // 1, a rejected field and an error; exit code and report must be equal with and without it.
    dos.AddFile(kPositionListPath, "10,0\n20,0\n");
    RecordingObserver observer;
    EXPECT_EQ(
        RunUntilTerminate(platform, [&] { RunProgram(platform, observed ? &observer : nullptr); }),
        62);
    EXPECT_EQ(dos.console_output(), Report("Input past end of file", Step::kReadSecondValue));
  }
}

}  // namespace
}  // namespace veldrim::testing
