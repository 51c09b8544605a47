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
  void FieldRejected(const Place& place, std::string_view text, RunError error) override {
    events.push_back(Describe(place) + " \"" + std::string(text) + "\" rejected with " +
                     std::to_string(CodeOf(error)));
  }
  void PositionBelowOne(const Place& place, std::string_view text) override {
    events.push_back(Describe(place) + " \"" + std::string(text) + "\" below 1");
  }
  void DigitsJoined(const Place& place, char joiner, std::string_view before,
                    std::string_view after) override {
    const char* name = joiner == '\t' ? "tab" : joiner == '\n' ? "line feed" : "NUL";
    joins.push_back(Describe(place) + ": \"" + std::string(before) + "\" " + name + " \"" +
                    std::string(after) + "\"");
    events.push_back(joins.back());
  }
  void ErrorRaised(RunError code, ErrorLocation location) override {
    events.push_back("error " + std::to_string(CodeOf(code)) + " at " +
                     HexDigits(location.offset, 4));
  }

  std::vector<std::string> events;
  std::vector<std::string> joins;  // the DigitsJoined events alone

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
                     {"record 1 line 1 second value: \"0\" line feed \"20\"",
                      "record 2 line 2 position \"0\n\" below 1",
                      "record 2 line 3 second value \"\" rejected with 62", "error 62 at 0087"}},
        ObserverCase{"TabBetweenNumbers",
                     "100\t5\r\n",
                     {"record 1 line 1 position: \"100\" tab \"5\"",
                      "record 1 line 2 second value \"\" rejected with 62", "error 62 at 0087"}},
        ObserverCase{"JoinedDigitsAfterManyLeadingLineFeeds",
                     std::string(300, '\n') + "1\t2,0\r\n",
                     {"record 1 line 301 position: \"1\" tab \"2\""}},
        ObserverCase{"TrailingBlankLine",
                     "1,0\r\n\r\n",
                     {"record 2 line 2 position \"\" below 1",
                      "record 2 line 3 second value \"\" rejected with 62", "error 62 at 0087"}}),
    [](const ::testing::TestParamInfo<ObserverCase>& info) { return info.param.name; });

struct JoinCase {
  const char* name;
  std::string list;
  std::vector<std::string> joins;
};

void PrintTo(const JoinCase& test, std::ostream* stream) { *stream << test.name; }

class JoinedDigitsTest : public ::testing::TestWithParam<JoinCase> {};

// Only what the conversion of a decimal number skips between two of its characters joins; what
// stands outside the number, or in a hexadecimal one, joins nothing.
TEST_P(JoinedDigitsTest, TellsEachJoinInsideTheNumber) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, GetParam().list);
  RecordingObserver observer;
  RunUntilTerminate(platform, [&] { RunProgram(platform, &observer); });
  EXPECT_EQ(observer.joins, GetParam().joins);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, JoinedDigitsTest,
    ::testing::Values(
        JoinCase{"NulBetweenDigits",
                 std::string("1\0"
                             "2,0\r\n",
                             7),
                 {"record 1 line 1 position: \"1\" NUL \"2\""}},
        JoinCase{"NulInTheSecondValue",
                 std::string("1,2\0"
                             "3\r\n",
                             7),
                 {"record 1 line 1 second value: \"2\" NUL \"3\""}},
        JoinCase{"NulBeforeTheSeparator", std::string("1\0,0\r\n", 6), {}},
        JoinCase{"NulBeforeTheField",
                 std::string("\0"
                             "1,0\r\n",
                             6),
                 {}},
        JoinCase{"NulAfterTheNumber",
                 std::string("1x\0"
                             "2,0\r\n",
                             8),
                 {}},
        JoinCase{"NulInARunOfBlanks",
                 std::string("1\0\t2,0\r\n", 8),
                 {"record 1 line 1 position: \"1\" NUL \"2\""}},
        JoinCase{"RunOfBlanksIsOneJoin",
                 "1\t\n\t2,0\r\n",
                 {"record 1 line 1 position: \"1\" tab \"2\""}},
        JoinCase{
            "LineFeedsInARow", "5\n\n2,0\r\n", {"record 1 line 1 position: \"5\" line feed \"2\""}},
        JoinCase{"EachRunOnItsLine",
                 "1,2\n3\n4\r\n",
                 {"record 1 line 1 second value: \"2\" line feed \"3\"",
                  "record 1 line 2 second value: \"3\" line feed \"4\""}},
        JoinCase{
            "DecimalPointAfterATab", "1\t.5,0\r\n", {"record 1 line 1 position: \"1\" tab \".5\""}},
        JoinCase{"SignBeforeATab", "-\t5,0\r\n", {"record 1 line 1 position: \"-\" tab \"5\""}},
        JoinCase{"ExponentDigitsAfterATab",
                 "1e1\t2,0\r\n",
                 {"record 1 line 1 position: \"1e1\" tab \"2\""}},
        JoinCase{"LeadingAndTrailingBlanks", "\t\n5\t,0\n\r\n", {}},
        JoinCase{"TabAfterTheNumberEnds", "5-3\t4,0\r\n", {}},
        JoinCase{"SecondDecimalPointEndsTheNumber", "1.2.3\t4,0\r\n", {}},
        JoinCase{"TabBeforeATypeSuffix", "5\t%,0\r\n", {}},
        JoinCase{"HexadecimalNumberEndsAtATab", "&H1\t2,0\r\n", {}},
        JoinCase{"TextWithoutANumber", "a\tb,0\r\n", {}},
        JoinCase{"CrLfLines", "1,0\r\n2,0\r\n", {}}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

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

// Writes down the run's facts, each with the DOS call made last before it was told.
class FactRecorder final : public RunObserver {
 public:
  explicit FactRecorder(const FaultStagingDos& platform) : platform_(platform) {}

  void ListOpened(uint16_t handle, bool character_device) override {
    Fact("list opened " + std::to_string(handle) + (character_device ? " device" : ""));
  }
  void ListRead(std::span<const uint8_t> bytes) override {
    Fact("list read " + std::to_string(bytes.size()));
  }
  void TargetOpened(uint16_t handle, bool created, bool character_device) override {
    Fact("target opened " + std::to_string(handle) + (created ? " created" : "") +
         (character_device ? " device" : ""));
  }
  void MarksBegin(std::span<const uint32_t> offsets) override {
    std::string text = "marks begin";
    for (const uint32_t offset : offsets) text += " " + std::to_string(offset);
    Fact(text);
  }
  void RecordRead(const Record& record) override {
    Fact("record " + std::to_string(record.number) + " line " + std::to_string(record.line) + ": " +
         std::to_string(record.position) + "," + std::to_string(record.second_value));
  }
  void MarksEnded(MarksWritten done) override {
    Fact("marks ended " + std::to_string(done.count) + " stop " +
         std::to_string(static_cast<int>(done.stop)));
  }
  void ErrorRaised(RunError code, ErrorLocation /*location*/) override {
    Fact("error " + std::to_string(CodeOf(code)));
  }
  void FileClosing(uint16_t handle) override { Fact("closing " + std::to_string(handle)); }
  void RunEnds(uint8_t exit_code) override { Fact("run ends " + std::to_string(exit_code)); }

  std::vector<std::string> facts;

 private:
  void Fact(const std::string& text) {
    const std::vector<DosCall>& trace = platform_.trace();
    facts.push_back(text + " after " +
                    (trace.empty() ? std::string("nothing") : Format(trace.back())));
  }
  const FaultStagingDos& platform_;
};

struct FactCase {
  const char* name;
  bool target_exists = true;
  bool devices = false;
  int short_write = 0;  // the write that takes no byte; 0 for none
  std::vector<std::string> facts;
};

void PrintTo(const FactCase& test, std::ostream* stream) { *stream << test.name; }

class RunFactsTest : public ::testing::TestWithParam<FactCase> {};

// Each fact is told once, right where the run meets it: the opens after their calls and before
// anything is read or written, marks around their calls, a close before its call, the end before
// the process ends. The first record is read by the five calls, which fill the list's buffer, and
// written alone; the two after it lie whole in the buffer and go as one run.
TEST_P(RunFactsTest, TellsEachFactOnceWhereTheRunMeetsIt) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetStandardOutput(HandleKind::kFile);
  const std::string list = "3,0\r\n1,0\r\n2,0\r\n";
  if (GetParam().devices) {
    dos.AddCharacterDevice(kPositionListPath, 0x0080, list);
    dos.AddCharacterDevice(kTargetPath, 0x0080);
  } else {
    dos.AddFile(kPositionListPath, list);
    if (GetParam().target_exists) dos.AddFile(kTargetPath, "abcdef");
  }
  if (GetParam().short_write != 0) platform.ShortWrite(GetParam().short_write, 0);
  FactRecorder recorder(platform);
  RunUntilTerminate(platform, [&] { RunProgram(platform, &recorder); });
  EXPECT_EQ(recorder.facts, GetParam().facts);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunFactsTest,
    ::testing::Values(
        FactCase{.name = "ExistingTarget",
                 .facts = {"list opened 5 after 4400h GetDeviceInformation 5 -> 0002h",
                           "target opened 6 after 4400h GetDeviceInformation 6 -> 0002h",
                           "list read 15 after 3Fh ReadHandle 5 512 -> 15",
                           "record 1 line 1: 3,0 after 3Fh ReadHandle 5 512 -> 15",
                           "marks begin 2 after 3Fh ReadHandle 5 512 -> 15",
                           "marks ended 1 stop 0 after 40h WriteHandle 6 1 -> 1",
                           "marks begin 0 1 after 40h WriteHandle 6 1 -> 1",
                           "marks ended 2 stop 0 after 40h WriteHandle 6 1 -> 1",
                           "closing 6 after 3Fh ReadHandle 5 512 -> 0",
                           "closing 5 after 3Eh CloseHandle 6 -> ok",
                           "run ends 0 after 2524h SetCriticalErrorVector"}},
        FactCase{.name = "MissingTargetIsCreated",
                 .target_exists = false,
                 .facts = {"list opened 5 after 4400h GetDeviceInformation 5 -> 0002h",
                           "target opened 6 created after 4400h GetDeviceInformation 6 -> 0002h",
                           "list read 15 after 3Fh ReadHandle 5 512 -> 15",
                           "record 1 line 1: 3,0 after 3Fh ReadHandle 5 512 -> 15",
                           "marks begin 2 after 3Fh ReadHandle 5 512 -> 15",
                           "marks ended 1 stop 0 after 40h WriteHandle 6 1 -> 1",
                           "marks begin 0 1 after 40h WriteHandle 6 1 -> 1",
                           "marks ended 2 stop 0 after 40h WriteHandle 6 1 -> 1",
                           "closing 6 after 3Fh ReadHandle 5 512 -> 0",
                           "closing 5 after 3Eh CloseHandle 6 -> ok",
                           "run ends 0 after 2524h SetCriticalErrorVector"}},
        FactCase{.name = "ShortWriteInARunIsToldBeforeItsError",
                 .short_write = 2,
                 .facts = {"list opened 5 after 4400h GetDeviceInformation 5 -> 0002h",
                           "target opened 6 after 4400h GetDeviceInformation 6 -> 0002h",
                           "list read 15 after 3Fh ReadHandle 5 512 -> 15",
                           "record 1 line 1: 3,0 after 3Fh ReadHandle 5 512 -> 15",
                           "marks begin 2 after 3Fh ReadHandle 5 512 -> 15",
                           "marks ended 1 stop 0 after 40h WriteHandle 6 1 -> 1",
                           "marks begin 0 1 after 40h WriteHandle 6 1 -> 1",
                           "marks ended 0 stop 3 after 40h WriteHandle 6 1 -> 0",
                           "closing 6 after 40h WriteHandle 6 1 -> 0",
                           "error 61 after 3Eh CloseHandle 6 -> ok",
                           "closing 5 after 06h DirectConsoleOutput 0Ah",
                           "run ends 61 after 2524h SetCriticalErrorVector"}},
        FactCase{.name = "DevicesTakeEachMarkAlone",
                 .devices = true,
                 .facts = {"list opened 5 device after 4401h SetDeviceInformation 5 00A0h -> ok",
                           "target opened 6 device after 4401h SetDeviceInformation 6 00A0h -> ok",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "record 1 line 1: 3,0 after 3Fh ReadHandle 5 1 -> 1",
                           "marks begin 2 after 3Fh ReadHandle 5 1 -> 1",
                           "marks ended 1 stop 0 after 40h WriteHandle 6 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "record 2 line 2: 1,0 after 3Fh ReadHandle 5 1 -> 1",
                           "marks begin 0 after 3Fh ReadHandle 5 1 -> 1",
                           "marks ended 1 stop 0 after 40h WriteHandle 6 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "list read 1 after 3Fh ReadHandle 5 1 -> 1",
                           "record 3 line 3: 2,0 after 3Fh ReadHandle 5 1 -> 1",
                           "marks begin 1 after 3Fh ReadHandle 5 1 -> 1",
                           "marks ended 1 stop 0 after 40h WriteHandle 6 1 -> 1",
                           "closing 6 after 3Fh ReadHandle 5 1 -> 0",
                           "closing 5 after 3Eh CloseHandle 6 -> ok",
                           "run ends 0 after 2524h SetCriticalErrorVector"}}),
    [](const ::testing::TestParamInfo<FactCase>& info) { return info.param.name; });

// A listener that wants the fields' texts is told each as the reader takes it, and every record by
// its five calls, plain ones too; the run makes the same calls and writes the same bytes as
// without it.
TEST(RunFactsTest, FieldTextsAreToldToAListenerThatWantsThem) {
  class TextRecorder final : public RunObserver {
   public:
    bool WantsFieldTexts() const override { return true; }
    void FieldRead(const Place& place, std::string_view text) override {
      told.push_back(std::to_string(place.record) + "/" + std::to_string(place.line) +
                     (place.item == Item::kPosition ? " position " : " value ") +
                     std::string(text));
    }
    void RecordRead(const Record& record) override {
      told.push_back("record " + std::to_string(record.number) + ": " +
                     std::to_string(record.position) + "," + std::to_string(record.second_value));
    }
    std::vector<std::string> told;
  };
  const std::string list = "3,0\r\n 1 , 7\r\n&H2,0\r\n";
  auto run = [&](RunObserver* observer, std::vector<std::string>& trace) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.SetStandardOutput(HandleKind::kFile);
    dos.AddFile(kPositionListPath, list);
    dos.AddFile(kTargetPath, "abcdef");
    EXPECT_EQ(RunUntilTerminate(platform, [&] { RunProgram(platform, observer); }), 0);
    for (const DosCall& call : platform.trace()) trace.push_back(Format(call));
    return *dos.FileContents(kTargetPath);
  };
  TextRecorder recorder;
  std::vector<std::string> with_texts;
  std::vector<std::string> without;
  EXPECT_EQ(run(&recorder, with_texts), run(nullptr, without));
  EXPECT_EQ(with_texts, without);
  EXPECT_EQ(recorder.told,
            (std::vector<std::string>{"1/1 position 3", "1/1 value 0", "record 1: 3,0",
                                      "2/2 position 1", "2/2 value 7", "record 2: 1,7",
                                      "3/3 position &H2", "3/3 value 0", "record 3: 2,0"}));
}

// A run with a listener makes the same calls as one without; the digest of many runs pins that.
TEST(RunFactsTest, NothingIsToldOfARunThatEndsAtStartUp) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetVersion(1, 0);
  FactRecorder recorder(platform);
  EXPECT_EQ(RunUntilTerminate(platform, [&] { RunProgram(platform, &recorder); }), 1);
  EXPECT_TRUE(recorder.facts.empty());
}

}  // namespace
}  // namespace veldrim::testing
