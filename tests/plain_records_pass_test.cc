// The pass over the whole list: the run asks the platform once, before the first record, and goes
// on from the record where the platform's pass stopped; where nothing may be marked in one pass
// (a device list, a listener that wants each mark or each field), it never asks.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "end_to_end/progress_texts.h"
#include "hosts/command_line/line_feed_list_dos.h"
#include "hosts/command_line/misread_list_refusal.h"
#include "hosts/command_line/run_diagnostics.h"
#include "hosts/command_line/run_listeners.h"
#include "platform/dos_services_wrapper.h"
#include "support/program_harness.h"
#include "support/tool_doubles.h"

namespace veldrim::testing {
namespace {

// A platform that serves the pass, as a host with a mapped target does: it marks the list's first
// `records` records (plain ones, "P,V" and CR LF each) straight into the simulated files, below
// the recorder, so that the trace holds the run's own calls only; then it leaves the list's
// position at the record after them.
class ServesThePass final : public DosServicesWrapper<ServesThePass> {
 public:
  ServesThePass(FaultStagingDos& recorder, SimulatedDos& dos, uint32_t records)
      : DosServicesWrapper(recorder), recorder_(recorder), dos_(dos), records_(records) {}

  DosResult<PlainMarks> MarkPlainRecords(uint16_t list, uint16_t target, uint8_t byte) override {
    ++asked;
    asked_after = recorder_.trace().size();
    const std::string text = dos_.FileContents(kPositionListPath).value_or("");
    size_t next = 0;
    PlainMarks marks;
    for (; marks.records < records_; ++marks.records) {
      const size_t end = text.find("\r\n", next);
      const auto position = static_cast<uint32_t>(std::stoul(text.substr(next, end - next)));
      EXPECT_FALSE(dos_.MoveFilePointer(target, position - 1).failed());
      EXPECT_EQ(dos_.WriteHandle(target, std::span(&byte, 1)).value, 1);
      marks.last_offset = position - 1;
      next = end + 2;
    }
    EXPECT_FALSE(dos_.MoveFilePointer(list, static_cast<uint32_t>(next)).failed());
    return DosResult<PlainMarks>::Success(marks);
  }

  int asked = 0;
  size_t asked_after = 0;  // the calls in the trace when it was asked

 private:
  FaultStagingDos& recorder_;
  SimulatedDos& dos_;
  const uint32_t records_;
};

// What the run tells, as far as the pass changes it.
class PassListener final : public RunObserver {
 public:
  void ListBegins(std::span<const uint8_t> bytes) override {
    began.emplace_back(bytes.begin(), bytes.end());
  }
  void ListRead(std::span<const uint8_t> bytes) override {
    read.append(bytes.begin(), bytes.end());
  }
  void MarksBegin(std::span<const uint32_t> offsets) override {
    marks.insert(marks.end(), offsets.begin(), offsets.end());
  }
  void PlainRecordsMarked(uint32_t records, int32_t last_position) override {
    passes.push_back({records, last_position});
  }
  void FieldRejected(const Place& place, std::string_view /*text*/, RunError /*error*/) override {
    rejected = place;
  }
  bool WantsEachMark() const override { return wants_each_mark; }
  bool WantsFieldTexts() const override { return wants_field_texts; }

  struct Pass {
    uint32_t records;
    int32_t last_position;
    friend bool operator==(const Pass&, const Pass&) = default;
  };
  bool wants_each_mark = false;
  bool wants_field_texts = false;
  std::vector<std::string> began;
  std::string read;
  std::vector<uint32_t> marks;
  std::vector<Pass> passes;
  std::optional<Place> rejected;
};

struct PassRun {
  PassRun(const std::string& list, const std::string& target, uint32_t records)
      : pass(recorder, dos, records) {
    dos.SetStandardOutput(HandleKind::kFile);
    dos.AddFile(kPositionListPath, list);
    dos.AddFile(kTargetPath, target);
  }
  uint8_t Run(RunObserver* observer = nullptr, HostErrorSource* errors = nullptr) {
    return RunUntilTerminate(recorder, [&] { RunProgram(pass, observer, errors); });
  }
  std::vector<std::string> Trace() const { return FormatTrace(recorder.trace()); }

  SimulatedDos dos;
  FaultStagingDos recorder{dos};
  ServesThePass pass;
};

std::string Marked(std::string target, std::initializer_list<int> positions) {
  for (const int position : positions) target[static_cast<size_t>(position - 1)] = '\x04';
  return target;
}

// Asked once, after both opens and before the list's first read; the list is read from the
// record after the pass, and only the marks after it go by 42h and 40h.
TEST(PlainRecordsPassTest, AskedOnceBeforeTheFirstRecordAndTheRunGoesOnAfterIt) {
  PassRun test("3,0\r\n1,0\r\n5,0\r\n2,0\r\n", "ABCDEFGH", 2);
  EXPECT_EQ(test.Run(), 0);
  EXPECT_EQ(test.pass.asked, 1);
  EXPECT_EQ(test.dos.FileContents(kTargetPath), Marked("ABCDEFGH", {3, 1, 5, 2}));
  EXPECT_EQ(test.dos.console_output(), "");
  const std::vector<std::string> trace = test.Trace();
  ASSERT_LT(test.pass.asked_after, trace.size());
  int target_opens = 0;
  for (size_t index = 0; index < test.pass.asked_after; ++index) {
    EXPECT_EQ(trace[index].find("3Fh"), std::string::npos) << trace[index];
    if (trace[index].starts_with("3Dh OpenHandle C:\\DOOM.WAD")) ++target_opens;
  }
  EXPECT_EQ(target_opens, 1);
  EXPECT_EQ(trace[test.pass.asked_after], "3Fh ReadHandle 5 512 -> 10");
  std::vector<std::string> moves;
  for (const std::string& call : trace) {
    if (call.starts_with("42h")) moves.push_back(call);
  }
  EXPECT_EQ(moves, (std::vector<std::string>{"42h MoveFilePointer 6 4 -> 4",
                                             "42h MoveFilePointer 6 1 -> 1"}));
}

// The reader counts the records and lines of the pass: a field that fails after it names its
// own record and line; the listener hears of the pass, then of the marks after it; the bytes
// read after the pass are never told as the list's first ones.
TEST(PlainRecordsPassTest, RecordsAndLinesGoOnFromThePass) {
  PassRun test("3,0\r\n1,0\r\n5,0\r\n99999999999,0\r\n", "ABCDEFGH", 2);
  PassListener listener;
  EXPECT_EQ(test.Run(&listener), 6);
  EXPECT_EQ(test.pass.asked, 1);
  EXPECT_EQ(listener.passes, (std::vector<PassListener::Pass>{{2, 1}}));
  EXPECT_EQ(listener.marks, (std::vector<uint32_t>{4}));
  EXPECT_TRUE(listener.began.empty());
  EXPECT_EQ(listener.read, "5,0\r\n99999999999,0\r\n");
  ASSERT_TRUE(listener.rejected.has_value());
  EXPECT_EQ(listener.rejected->record, 4u);
  EXPECT_EQ(listener.rejected->line, 4u);
  EXPECT_EQ(test.dos.FileContents(kTargetPath), Marked("ABCDEFGH", {3, 1, 5}));
}

// A pass that marks nothing leaves the run as it was: the list's first bytes are told as such.
TEST(PlainRecordsPassTest, PassOfNoRecordsChangesNothing) {
  PassRun test("2,0\r\n", "ABC", 0);
  PassListener listener;
  EXPECT_EQ(test.Run(&listener), 0);
  EXPECT_EQ(test.pass.asked, 1);
  EXPECT_TRUE(listener.passes.empty());
  EXPECT_EQ(listener.began, (std::vector<std::string>{"2,0\r\n"}));
  EXPECT_EQ(test.dos.FileContents(kTargetPath),
            "A\x04"
            "C");
}

// Where each mark or each field must be told, or the list is a device, every record goes by its
// five calls and the platform is never asked.
TEST(PlainRecordsPassTest, NeverAskedWhereEachMarkOrFieldIsTold) {
  struct Case {
    std::string_view name;
    bool wants_each_mark;
    bool wants_field_texts;
    bool list_is_device;
  };
  for (const Case& kase :
       {Case{"each mark (-n, -v)", true, false, false}, Case{"each field", false, true, false},
        Case{"a device list", false, false, true}}) {
    SimulatedDos dos;
    FaultStagingDos recorder(dos);
    ServesThePass pass(recorder, dos, 1);
    dos.SetStandardOutput(HandleKind::kFile);
    if (kase.list_is_device) {
      dos.AddCharacterDevice(kPositionListPath, 0x0080, "2,0\r\n");
    } else {
      dos.AddFile(kPositionListPath, "2,0\r\n");
    }
    dos.AddFile(kTargetPath, "ABC");
    PassListener listener;
    listener.wants_each_mark = kase.wants_each_mark;
    listener.wants_field_texts = kase.wants_field_texts;
    RunListeners listeners;
    listeners.Add(listener);
    EXPECT_EQ(RunUntilTerminate(recorder, [&] { RunProgram(pass, &listeners); }), 0) << kase.name;
    EXPECT_EQ(pass.asked, 0) << kase.name;
    EXPECT_EQ(dos.FileContents(kTargetPath),
              "A\x04"
              "C")
        << kase.name;
  }
}

// The wrappers that read the list or take the marks themselves answer "not served" and hand
// nothing below; the fault staging answers as DOS does and records no call.
TEST(PlainRecordsPassTest, WrappersThatChangeTheListOrTheMarksDoNotServeIt) {
  SimulatedDos dos;
  FaultStagingDos recorder(dos);
  ServesThePass pass(recorder, dos, 1);
  LineFeedListDos line_feeds(pass);
  EXPECT_EQ(line_feeds.MarkPlainRecords(5, 6, 4).error, DosError::kInvalidFunction);
  EXPECT_EQ(pass.asked, 0);
  EXPECT_EQ(recorder.MarkPlainRecords(5, 6, 4).error, DosError::kInvalidFunction);
  EXPECT_TRUE(recorder.trace().empty());
  EXPECT_EQ(dos.MarkPlainRecords(5, 6, 4).error, DosError::kInvalidFunction);
}

// A failure after the pass says how far the run got, the records of the pass counted, and the
// check's warnings still come, once, as the list's first bytes would have brought them.
TEST(PlainRecordsPassTest, DiagnosticsCountTheRecordsOfThePass) {
  PassRun test("3,0\r\n1,0\r\n5,0\r\n99999999999,0\r\n", "ABCDEFGH", 2);
  DosNames account;
  KeptOutput error;
  NoHostErrors no_host_errors;
  MisreadListRefusal refusal(account, error, no_host_errors);
  RunDiagnostics diagnostics(account, error, refusal);
  ListCheck check;
  check.checked = true;
  check.number_text = NumberText{1, "a made-up finding"};
  diagnostics.ListChecked(check);
  RunListeners listeners;
  listeners.Add(diagnostics);
  EXPECT_EQ(test.Run(&listeners, &refusal), 6);
  EXPECT_EQ(test.pass.asked, 1);
  EXPECT_NE(error.written.find("WHITE.DAT line 4, record 4: "), std::string::npos) << error.written;
  EXPECT_NE(error.written.find(MarkedUpToTheList(3)), std::string::npos) << error.written;
  EXPECT_NE(error.written.find("line 1: a made-up finding"), std::string::npos) << error.written;
  const std::optional<RunDiagnostics::Mark> mark = diagnostics.LastMark();
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ(mark->record, 3u);
  EXPECT_EQ(mark->position, std::optional<uint64_t>(5));
}

}  // namespace
}  // namespace veldrim::testing
