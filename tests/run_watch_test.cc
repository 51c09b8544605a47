#include "hosts/command_line/run_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/dos_constants.h"
#include "support/program_harness.h"
#include "support/tool_doubles.h"

namespace veldrim::testing {
namespace {

// The simulated DOS names its files as DOS does. The target is the one file whose length is
// asked for.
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

 private:
  const SimulatedDos& dos_;
};

constexpr RunWatch::Telling kNotices{true, false};
constexpr RunWatch::Telling kSummary{true, true};

struct WatchedRun {
  explicit WatchedRun(RunWatch::Telling telling)
      : watch(below, account, error, diagnostics, telling) {
    diagnostics.Watch(watch);
  }

  SimulatedDos dos;
  FaultStagingDos below{dos};
  TargetAccount account{dos};
  KeptOutput error;
  KeptOutput diagnostics_error;  // kept apart from what the watch tells
  NoHostErrors no_host_errors;
  MisreadListRefusal refusal{account, diagnostics_error, no_host_errors};
  RunDiagnostics diagnostics{account, diagnostics_error, refusal};
  RunWatch watch;
  FaultStagingDos above{watch};  // what the run asks of the watch

  uint8_t Run() {
    dos.SetStandardOutput(HandleKind::kFile);
    return RunUntilTerminate(above, [&] { RunProgram(above, &diagnostics, &refusal); });
  }
  // The run asks the watch itself, so that its runs of marks reach the watch whole.
  uint8_t RunOverTheWatch() {
    dos.SetStandardOutput(HandleKind::kFile);
    return RunUntilTerminate(below, [&] { RunProgram(watch, &diagnostics, &refusal); });
  }

  // The target's opens below the watch, by their access codes.
  std::vector<uint32_t> TargetOpens() const {
    std::vector<uint32_t> codes;
    for (const DosCall& call : below.trace()) {
      if (call.service == Service::kOpenHandle && call.name == kTargetPath) {
        codes.push_back(call.value & kAccessCodeBits);
      }
    }
    return codes;
  }
  // The reads below the watch of any file but the list.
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

// Without -v the run is watched at its open and close of the target: its marks go below as
// they came, and nothing of the target is read.
TEST(RunWatchTest, NoticeReadsNothingOfTheTarget) {
  WatchedRun test(kNotices);
  test.dos.AddFile(kPositionListPath, "2,0\r\n7,0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  EXPECT_EQ(test.Run(), 0);
  EXPECT_EQ(test.TargetOpens(), (std::vector<uint32_t>{kAccessCodeWrite}));
  EXPECT_EQ(test.TargetReads(), 0);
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
  for (const RunWatch::Telling telling : {RunWatch::Telling{false, false}, kNotices}) {
    WatchedRun test(telling);
    test.dos.AddFile(kPositionListPath, telling.notices ? "2,0\r\n" : "9,0\r\n");
    test.dos.AddFile(kTargetPath, "abc");
    EXPECT_EQ(test.Run(), 0);
    EXPECT_EQ(test.error.written, "");
  }
}

// A byte is read only where the target had one before the run and no mark of the run wrote it:
// here for positions 2 and 1, not for 2 again nor for 9.
TEST(RunWatchTest, SummaryReadsOnlyTheBytesTheTargetHadBefore) {
  WatchedRun test(kSummary);
  test.dos.AddFile(kPositionListPath, "2,0\r\n2,0\r\n9,0\r\n1,0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  EXPECT_EQ(test.Run(), 0);
  EXPECT_EQ(test.TargetOpens(), (std::vector<uint32_t>{kAccessCodeReadWrite}));
  EXPECT_EQ(test.TargetReads(), 2);
  EXPECT_EQ(test.error.written,
            "veldrim: 4 records read; 2 marks changed a byte, 1 found 04h there already,\n"
            "  1 lay past the end; DOOM.WAD grew from 3 to 9 bytes\n");
  EXPECT_EQ(test.dos.FileContents(kTargetPath), std::string("\x04\x04"
                                                            "c\0\0\0\0\0\x04",
                                                            9));
}

// The open again after a create must find the file just made, and is left as the run asks;
// nothing of the new file needs reading.
TEST(RunWatchTest, SummaryLeavesTheOpenAfterACreateAsTheRunAsks) {
  WatchedRun test(kSummary);
  test.dos.AddFile(kPositionListPath, "2,0\r\n2,0\r\n");
  EXPECT_EQ(test.Run(), 0);
  EXPECT_EQ(test.TargetOpens(), (std::vector<uint32_t>{kAccessCodeReadWrite, kAccessCodeWrite}));
  EXPECT_EQ(test.TargetReads(), 0);
  EXPECT_EQ(test.error.written,
            "veldrim: 2 records read; 0 marks changed a byte, 1 found 04h there already,\n"
            "  1 lay past the end; DOOM.WAD was created, 2 bytes long\n");
}

// A target that may be written but not read is opened as the run asks, and marked all the same.
TEST(RunWatchTest, TargetThatRefusesReadingIsOpenedAsTheRunAsks) {
  WatchedRun test(kSummary);
  test.dos.AddFile(kPositionListPath, "2,0\r\n5,0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  test.below.Refuse(Service::kOpenHandle, 2, DosError::kAccessDenied, DosError::kAccessDenied);
  EXPECT_EQ(test.Run(), 0);
  EXPECT_EQ(test.TargetOpens(), (std::vector<uint32_t>{kAccessCodeReadWrite, kAccessCodeWrite}));
  EXPECT_EQ(test.TargetReads(), 0);
  EXPECT_EQ(test.error.written,
            "veldrim: 2 records read; 0 marks changed a byte, 0 found 04h there already,\n"
            "  1 lay past the end, 1 met a byte that could not be read;\n"
            "  DOOM.WAD grew from 3 to 5 bytes\n");
  EXPECT_EQ(test.dos.FileContents(kTargetPath), std::string("a\x04"
                                                            "c\0\x04",
                                                            5));
}

// Another refusal is the run's own: it is not tried again.
TEST(RunWatchTest, OtherRefusalOfTheTargetIsTheRunsOwn) {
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

// A device opened for reading could behave otherwise: it is opened again as the run asks. Its
// marks count as changes, and it has no length to tell.
TEST(RunWatchTest, DeviceTargetIsOpenedAgainAsTheRunAsks) {
  WatchedRun test(kSummary);
  test.dos.AddFile(kPositionListPath, "2,0\r\n");
  test.dos.AddCharacterDevice(kTargetPath, kDeviceCharacter);
  EXPECT_EQ(test.Run(), 0);
  EXPECT_EQ(test.TargetOpens(), (std::vector<uint32_t>{kAccessCodeReadWrite, kAccessCodeWrite}));
  EXPECT_EQ(test.error.written,
            "veldrim: 1 record read; 1 mark changed a byte, 0 found 04h there already,\n"
            "  0 lay past the end\n");
  EXPECT_TRUE(test.dos.OpenHandles().empty());
}

// A read that fails fails the mark, as a failing write would; the mark is not written.
TEST(RunWatchTest, ReadThatFailsFailsTheMark) {
  WatchedRun test(kSummary);
  test.dos.AddFile(kPositionListPath, "2,0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  // The first read is the list's.
  test.below.Refuse(Service::kReadHandle, 2, DosError::kAccessDenied, DosError::kLockViolation);
  EXPECT_EQ(test.Run(), 70);
  EXPECT_EQ(test.dos.console_output(), Report("Permission denied", Step::kWriteAt));
  EXPECT_EQ(test.dos.FileContents(kTargetPath), "abc");
  EXPECT_EQ(test.below.CallCount(Service::kWriteHandle), 0);
}

// A mark that the disk has no room for is not counted; the summary follows the failed run.
TEST(RunWatchTest, MarkThatIsNotWrittenIsNotCounted) {
  WatchedRun test(kSummary);
  test.dos.AddFile(kPositionListPath,
                   "2,0\r\n" + std::to_string(SimulatedDos::kMaximumFileSize + 1) + ",0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  EXPECT_EQ(test.Run(), 61);
  EXPECT_EQ(test.diagnostics_error.written,
            "veldrim: Disk full while writing a mark at record 2 (position 16777217); the records "
            "before it are marked\n");
  EXPECT_EQ(test.error.written,
            "veldrim: 2 records read; 1 mark changed a byte, 0 found 04h there already,\n"
            "  0 lay past the end; DOOM.WAD kept its length\n");
}

// The record of the mark being written, and its position, for the diagnostic of a failed write.
TEST(RunWatchTest, LastMarkIsTheRecordAndPositionOfTheLastWrite) {
  WatchedRun test(kNotices);
  test.dos.AddFile(kPositionListPath, "2,0\r\n9,0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  EXPECT_FALSE(test.watch.LastMark().has_value());
  EXPECT_EQ(test.Run(), 0);
  const std::optional<RunWatch::Mark> mark = test.watch.LastMark();
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ(mark->record, 2u);
  EXPECT_EQ(mark->position, std::optional<uint64_t>(9));
}

// A run of marks handed to the watch whole is kept as its marks one by one: the same record and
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
      exit_codes[whole] = whole ? test.RunOverTheWatch() : test.Run();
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
