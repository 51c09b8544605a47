#include "hosts/command_line/run_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "end_to_end/progress_texts.h"
#include "hosts/command_line/misread_list_refusal.h"
#include "hosts/command_line/run_diagnostics.h"
#include "hosts/command_line/run_listeners.h"
#include "platform/dos_constants.h"
#include "support/program_harness.h"
#include "support/tool_doubles.h"

namespace veldrim::testing {
namespace {

// The simulated DOS names its files as DOS does. The target is the one file whose length is
// asked for, and whose bytes the host reads itself, counted; `unread` stands for a host that may
// not read them.
class TargetAccount final : public HostAccount {
 public:
  explicit TargetAccount(const SimulatedDos& dos) : dos_(dos) {}

  std::optional<HostFailure> LastFailure() const override { return std::nullopt; }
  std::string HostName(std::string_view dos_path) const override {
    return std::string(dos_path.substr(3));
  }
  std::optional<uint64_t> FileLength(uint16_t /*handle*/) const override {
    const std::optional<std::string> contents = dos_.FileContents(kTargetPath);
    if (!contents) return std::nullopt;
    return contents->size();
  }
  ByteFound ByteAt(uint16_t /*handle*/, uint64_t offset) override {
    ++bytes_read;
    const std::optional<std::string> contents = dos_.FileContents(kTargetPath);
    if (unread || !contents) return {};
    if (offset >= contents->size()) return {ByteFound::Kind::kPastTheEnd};
    return {ByteFound::Kind::kByte, static_cast<uint8_t>((*contents)[offset])};
  }

  bool unread = false;
  int bytes_read = 0;

 private:
  const SimulatedDos& dos_;
};

constexpr RunWatch::Asked kNotices{true, false};
constexpr RunWatch::Asked kSummary{true, true};

struct WatchedRun {
  explicit WatchedRun(RunWatch::Asked asked) : watch(account, error, &marks, asked) {
    listeners.Add(diagnostics);
    if (asked.summary) listeners.Add(marks);
    listeners.Add(watch);
  }

  SimulatedDos dos;
  FaultStagingDos below{dos};
  TargetAccount account{dos};
  KeptOutput error;
  KeptOutput diagnostics_error;  // kept apart from what the watch tells
  NoHostErrors no_host_errors;
  MisreadListRefusal refusal{account, diagnostics_error, no_host_errors};
  RunDiagnostics diagnostics{account, diagnostics_error, refusal};
  MarksFound marks{account};
  RunWatch watch;
  RunListeners listeners;
  // Hands each run of marks below one by one.
  FaultStagingDos above{static_cast<DosServices&>(below)};

  uint8_t Run() {
    dos.SetStandardOutput(HandleKind::kFile);
    return RunUntilTerminate(above, [&] { RunProgram(above, &listeners, &refusal); });
  }
  // The run's marks go below in runs, as the run hands them on.
  uint8_t RunInRunsOfMarks() {
    dos.SetStandardOutput(HandleKind::kFile);
    return RunUntilTerminate(below, [&] { RunProgram(below, &listeners, &refusal); });
  }

  // The target's opens, by their access codes.
  std::vector<uint32_t> TargetOpens() const {
    std::vector<uint32_t> codes;
    for (const DosCall& call : below.trace()) {
      if (call.service == Service::kOpenHandle && call.name == kTargetPath) {
        codes.push_back(call.value & kAccessCodeBits);
      }
    }
    return codes;
  }
  // The reads through DOS of any file but the list.
  int TargetReads() const {
    std::optional<uint16_t> list;
    int reads = 0;
    for (const DosCall& call : below.trace()) {
      const Returned* returned = std::get_if<Returned>(&call.result);
      if (call.service == Service::kOpenHandle && call.name == kPositionListPath && returned) {
        list = static_cast<uint16_t>(returned->value);
      } else if (call.service == Service::kReadHandle && call.handle != list) {
        ++reads;
      }
    }
    return reads;
  }
};

// Without -v the run is watched at its open and close of the target: nothing of the target is
// read.
TEST(RunWatchTest, NoticeReadsNothingOfTheTarget) {
  WatchedRun test(kNotices);
  test.dos.AddFile(kPositionListPath, "2,0\r\n7,0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  EXPECT_EQ(test.Run(), 0);
  EXPECT_EQ(test.TargetOpens(), (std::vector<uint32_t>{kAccessCodeWrite}));
  EXPECT_EQ(test.TargetReads(), 0);
  EXPECT_EQ(test.account.bytes_read, 0);
  EXPECT_EQ(test.below.CallCount(Service::kWriteHandle), 2);
  EXPECT_EQ(test.error.written, "veldrim: DOOM.WAD grew from 3 to 7 bytes\n");
  EXPECT_EQ(test.dos.FileContents(kTargetPath), std::string("a\x04"
                                                            "c\0\0\0\x04",
                                                            7));
}

TEST(RunWatchTest, NoticeOfACreatedTarget) {
  for (const std::string list : {"", "3,0\r\n"}) {
    SCOPED_TRACE(list);
    WatchedRun test(kNotices);
    test.dos.AddFile(kPositionListPath, list);
    EXPECT_EQ(test.Run(), 0);
    EXPECT_EQ(test.error.written, list.empty() ? "veldrim: DOOM.WAD was created empty\n"
                                               : "veldrim: DOOM.WAD was created, 3 bytes long\n");
  }
}

TEST(RunWatchTest, NothingToldWithoutNoticesOrWhereTheLengthIsKept) {
  for (const RunWatch::Asked asked : {RunWatch::Asked{false, false}, kNotices}) {
    WatchedRun test(asked);
    test.dos.AddFile(kPositionListPath, asked.notices ? "2,0\r\n" : "9,0\r\n");
    test.dos.AddFile(kTargetPath, "abc");
    EXPECT_EQ(test.Run(), 0);
    EXPECT_EQ(test.error.written, "");
  }
}

// The summary of -v: the target is opened only as the run asks, never read through DOS; the host
// reads a byte only where the target had one before the run and no mark of the run wrote it.
TEST(RunWatchTest, SummaryTellsWhatTheMarksFound) {
  enum class Target { kMissing, kFile, kDevice };
  enum class Staged { kNothing, kHostMayNotRead, kNoRoomForMark };
  struct Case {
    const char* name;
    std::string list;
    Target target;
    Staged staged;
    uint8_t exit_code;
    std::vector<uint32_t> opens;  // of the target, by access code
    int bytes_read;               // by the host
    std::string told;
    std::optional<std::string> contents;  // none: not checked
  };
  const std::string past_the_largest =
      std::to_string(SimulatedDos::kMaximumFileSize + 1) + ",0\r\n";
  const Case cases[] = {
      // Positions 2 and 1 are read, not 2 again nor 9.
      {"reads only the bytes the target had before",
       "2,0\r\n2,0\r\n9,0\r\n1,0\r\n",
       Target::kFile,
       Staged::kNothing,
       0,
       {kAccessCodeWrite},
       2,
       "veldrim: 4 records read; 2 marks changed a byte, 1 found 04h there already,\n"
       "  1 lay past the end; DOOM.WAD grew from 3 to 9 bytes\n",
       std::string("\x04\x04"
                   "c\0\0\0\0\0\x04",
                   9)},
      // Nothing of a new file needs reading.
      {"created target",
       "2,0\r\n2,0\r\n",
       Target::kMissing,
       Staged::kNothing,
       0,
       {kAccessCodeWrite, kAccessCodeWrite},
       0,
       "veldrim: 2 records read; 0 marks changed a byte, 1 found 04h there already,\n"
       "  1 lay past the end; DOOM.WAD was created, 2 bytes long\n",
       std::nullopt},
      // A target that may be written but not read is marked all the same.
      {"host may not read",
       "2,0\r\n5,0\r\n",
       Target::kFile,
       Staged::kHostMayNotRead,
       0,
       {kAccessCodeWrite},
       1,
       "veldrim: 2 records read; 0 marks changed a byte, 0 found 04h there already,\n"
       "  1 lay past the end, 1 met a byte that could not be read;\n"
       "  DOOM.WAD grew from 3 to 5 bytes\n",
       std::string("a\x04"
                   "c\0\x04",
                   5)},
      // Its marks count as changes, and it has no length to tell.
      {"device",
       "2,0\r\n",
       Target::kDevice,
       Staged::kNothing,
       0,
       {kAccessCodeWrite},
       0,
       "veldrim: 1 record read; 1 mark changed a byte, 0 found 04h there already,\n"
       "  0 lay past the end\n",
       std::nullopt},
      // A read by the host that fails no longer fails the mark: it counts as a byte that could
      // not be read, and the mark is written.
      {"host read fails",
       "2,0\r\n",
       Target::kFile,
       Staged::kHostMayNotRead,
       0,
       {kAccessCodeWrite},
       1,
       "veldrim: 1 record read; 0 marks changed a byte, 0 found 04h there already,\n"
       "  0 lay past the end, 1 met a byte that could not be read;\n"
       "  DOOM.WAD kept its length\n",
       std::string("a\x04"
                   "c")},
      // A mark that the disk has no room for is not counted; the summary follows the failed run.
      {"mark not written",
       "2,0\r\n" + past_the_largest,
       Target::kFile,
       Staged::kNoRoomForMark,
       61,
       {kAccessCodeWrite},
       1,
       "veldrim: 2 records read; 1 mark changed a byte, 0 found 04h there already,\n"
       "  0 lay past the end; DOOM.WAD kept its length\n",
       std::nullopt},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    WatchedRun test(kSummary);
    test.dos.AddFile(kPositionListPath, test_case.list);
    if (test_case.target == Target::kFile) test.dos.AddFile(kTargetPath, "abc");
    if (test_case.target == Target::kDevice) {
      test.dos.AddCharacterDevice(kTargetPath, kDeviceCharacter);
    }
    test.account.unread = test_case.staged == Staged::kHostMayNotRead;
    EXPECT_EQ(test.Run(), test_case.exit_code);
    EXPECT_EQ(test.TargetOpens(), test_case.opens);
    EXPECT_EQ(test.TargetReads(), 0);
    EXPECT_EQ(test.account.bytes_read, test_case.bytes_read);
    EXPECT_EQ(test.error.written, test_case.told);
    if (test_case.contents) {
      EXPECT_EQ(test.dos.FileContents(kTargetPath), test_case.contents);
    }
    if (test_case.target == Target::kDevice) {
      EXPECT_TRUE(test.dos.OpenHandles().empty());
    }
    if (test_case.staged == Staged::kNoRoomForMark) {
      EXPECT_EQ(test.diagnostics_error.written,
                "veldrim: Disk full while writing a mark at record 2 (position 16777217)" +
                    MarkedUpToTheWrite(1) + "\n");
    }
  }
}

// Another refusal of the target is the run's own, and nothing is told of a target the run never
// had.
TEST(RunWatchTest, RefusedTargetTellsNothing) {
  WatchedRun test(kSummary);
  test.dos.AddFile(kPositionListPath, "2,0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  test.below.Refuse(Service::kOpenHandle, 2, DosError::kTooManyOpenFiles,
                    DosError::kTooManyOpenFiles);
  EXPECT_EQ(test.Run(), 67);
  EXPECT_EQ(test.above.CallCount(Service::kOpenHandle), 2);
  EXPECT_EQ(test.below.CallCount(Service::kOpenHandle), 2);
  EXPECT_EQ(test.error.written, "") << "the run never had the target";
}

// The record of the mark being written, and its position, for the diagnostic of a failed write.
TEST(RunWatchTest, LastMarkIsTheRecordAndPositionOfTheLastWrite) {
  WatchedRun test(kNotices);
  test.dos.AddFile(kPositionListPath, "2,0\r\n9,0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  EXPECT_FALSE(test.diagnostics.LastMark().has_value());
  EXPECT_EQ(test.Run(), 0);
  const std::optional<RunDiagnostics::Mark> mark = test.diagnostics.LastMark();
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ(mark->record, 2u);
  EXPECT_EQ(mark->position, std::optional<uint64_t>(9));
}

// A critical error ends the run inside the write of a mark, before the platform gives the marks
// back: a mark written on its own is still named.
TEST(RunWatchTest, MarkThatACriticalErrorEndsIsNamed) {
  WatchedRun test(kNotices);
  // The third record is no plain number, so its mark goes to the platform alone.
  test.dos.AddFile(kPositionListPath, "2,0\r\n3,0\r\n5.0,0\r\n");
  test.dos.AddFile(kTargetPath, "abcdef");
  test.below.RaiseCriticalError(Service::kWriteHandle, 3, 0x0C, CriticalDevice::kDisk);
  EXPECT_NE(test.Run(), 0);
  const std::optional<RunDiagnostics::Mark> mark = test.diagnostics.LastMark();
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ(mark->record, 3u);
  EXPECT_EQ(mark->position, std::optional<uint64_t>(5));
  EXPECT_NE(test.diagnostics_error.written.find(" at record 3 (position 5)" +
                                                MarkedUpToTheWrite(2) + "\n"),
            std::string::npos)
      << test.diagnostics_error.written;
}

// A run of marks handed to the platform whole is kept as its marks one by one: the same record and
// position for a diagnostic of the mark that fails, the same notice.
TEST(RunWatchTest, RunOfMarksIsKeptAsItsMarksOneByOne) {
  enum class Fault { kNone, kMoveRefused, kWriteRefused, kShortWrite };
  struct Case {
    Fault fault;
    int nth;
  };
  const Case cases[] = {{Fault::kNone, 0},         {Fault::kMoveRefused, 2},
                        {Fault::kMoveRefused, 40}, {Fault::kWriteRefused, 3},
                        {Fault::kShortWrite, 2},   {Fault::kShortWrite, 77}};
  std::string list;
  for (int record = 1; record <= 100; ++record) list += std::to_string(record * 7) + ",0\r\n";
  for (const Case& test_case : cases) {
    std::string told[2];
    std::string diagnosed[2];
    uint8_t exit_codes[2] = {};
    std::optional<std::string> targets[2];
    for (const bool whole : {false, true}) {
      WatchedRun test(kNotices);
      test.dos.AddFile(kPositionListPath, list);
      test.dos.AddFile(kTargetPath, "abc");
      if (test_case.fault == Fault::kMoveRefused) {
        test.below.Refuse(Service::kMoveFilePointer, test_case.nth, DosError::kInvalidHandle,
                          DosError::kInvalidHandle);
      } else if (test_case.fault == Fault::kWriteRefused) {
        test.below.Refuse(Service::kWriteHandle, test_case.nth, DosError::kAccessDenied,
                          DosError::kAccessDenied);
      } else if (test_case.fault == Fault::kShortWrite) {
        test.below.ShortWrite(test_case.nth, 0);
      }
      exit_codes[whole] = whole ? test.RunInRunsOfMarks() : test.Run();
      told[whole] = test.error.written;
      diagnosed[whole] = test.diagnostics_error.written;
      targets[whole] = test.dos.FileContents(kTargetPath);
    }
    const std::string name =
        std::to_string(static_cast<int>(test_case.fault)) + " at " + std::to_string(test_case.nth);
    EXPECT_EQ(exit_codes[1], exit_codes[0]) << name;
    EXPECT_EQ(told[1], told[0]) << name;
    EXPECT_EQ(diagnosed[1], diagnosed[0]) << name;
    EXPECT_EQ(targets[1], targets[0]) << name;
    if (test_case.fault != Fault::kNone) {
      EXPECT_NE(diagnosed[0], "") << name;
    }
  }
}

}  // namespace
}  // namespace veldrim::testing
