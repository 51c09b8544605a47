#include "hosts/command_line/run_listeners.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

// Writes down, in one log shared with the other listeners, the facts it hears, under its name.
class NamedRecorder final : public RunObserver {
 public:
  NamedRecorder(std::string name, bool wants_texts, std::vector<std::string>& log)
      : name_(std::move(name)), wants_texts_(wants_texts), log_(log) {}

  void ListOpened(uint16_t /*handle*/, bool /*character_device*/) override { Note("list"); }
  void ListRead(std::span<const uint8_t> bytes) override {
    Note("read " + std::to_string(bytes.size()));
  }
  void TargetOpened(uint16_t /*handle*/, bool /*created*/, bool /*character_device*/) override {
    Note("target");
  }
  void RecordRead(const Record& record) override {
    Note("record " + std::to_string(record.number));
  }
  bool WantsFieldTexts() const override { return wants_texts_; }
  void FieldRead(const Place& /*place*/, std::string_view text) override {
    Note("field " + std::string(text));
  }
  void MarksBegin(std::span<const uint32_t> offsets) override {
    Note("marks " + std::to_string(offsets.size()));
  }
  void MarksEnded(MarksWritten done) override { Note("written " + std::to_string(done.count)); }
  void FieldRejected(const Place& /*place*/, std::string_view text, RunError /*error*/) override {
    Note("rejected " + std::string(text));
  }
  void ErrorRaised(RunError code, ErrorLocation /*location*/) override {
    Note("error " + std::to_string(CodeOf(code)));
  }
  void FileClosing(uint16_t /*handle*/) override { Note("closing"); }
  void RunEnds(uint8_t exit_code) override { Note("end " + std::to_string(exit_code)); }

 private:
  void Note(const std::string& fact) { log_.push_back(name_ + ": " + fact); }

  std::string name_;
  bool wants_texts_;
  std::vector<std::string>& log_;
};

// Every fact reaches every listener, in the order they were added; one listener that wants the
// fields' texts has them told to all.
TEST(RunListenersTest, HandsEveryFactToEachListenerInTurn) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, "2,0\r\nx,0\r\n");
  dos.AddFile(kTargetPath, "abc");
  std::vector<std::string> log;
  NamedRecorder first("a", false, log);
  NamedRecorder second("b", true, log);
  RunListeners listeners;
  listeners.Add(first);
  listeners.Add(second);
  RunUntilTerminate(platform, [&] { RunProgram(platform, &listeners); });
  std::vector<std::string> expected;
  for (const std::string fact :
       {"list", "target", "read 10", "field 2", "field 0", "record 1", "marks 1", "written 1",
        "field x", "field 0", "record 2", "error 63", "closing", "closing", "end 63"}) {
    expected.push_back("a: " + fact);
    expected.push_back("b: " + fact);
  }
  EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace veldrim::testing
