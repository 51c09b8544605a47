#include "platform/dos_services_wrapper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/writes_nothing_below.h"
#include "support/platform_calls.h"
#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

using Trace = std::vector<std::string>;

// The handlers are never meant to run; they give the vectors something to point at, and the
// context pointers tell the vectors apart.
void Ignore(void*, uint8_t, CriticalDevice) {}
void IgnoreException(void*, ProcessorException) {}

// Hands every call on, changing nothing.
class HandsEverythingOn final : public DosServicesWrapper<HandsEverythingOn> {
 public:
  using DosServicesWrapper::DosServicesWrapper;
};

// The wrapper stands over the recorder, so that every call it hands on shows in the trace with
// the arguments it arrived with.
TEST(DosServicesWrapperTest, HandsOnEveryCallWithItsArgumentsAndItsResult) {
  SimulatedDos dos;
  FaultStagingDos recorder(dos);
  HandsEverythingOn wrapper(static_cast<DosServices&>(recorder));
  EXPECT_EQ(&wrapper.target(), &recorder);
  dos.SetVersion(3, 30);
  dos.ChangeDirectory("GAMES");
  dos.AddFile("C:\\GAMES\\WHITE.DAT", "1,2");
  dos.SetEnvironment("NO87", "yes");
  dos.SetCoprocessor(true, false);
  dos.PressKey('k');

  EXPECT_EQ(wrapper.GetVersion().minor, 30);
  EXPECT_EQ(wrapper.CurrentDrive(), kDriveC);
  DirectoryName directory = "";
  EXPECT_EQ(wrapper.CurrentDirectory(3, directory).error, DosError::kNone);
  EXPECT_STREQ(directory, "GAMES");
  EXPECT_EQ(wrapper.OpenHandle("C:\\GAMES\\WHITE.DAT", 0x40).value, 5);
  EXPECT_EQ(wrapper.CreateHandle("C:\\DOOM.WAD", 0).value, 6);
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(wrapper.ReadHandle(5, buffer).value, 3);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "1,2");
  EXPECT_EQ(wrapper.MoveFilePointer(6, 2).value, 2);
  EXPECT_EQ(wrapper.WriteHandle(6, Bytes("ab")).value, 2);
  EXPECT_EQ(dos.FileContents("C:\\DOOM.WAD"), std::string("\0\0ab", 4));
  EXPECT_EQ(wrapper.SetDeviceInformation(6, 0x0022).error, DosError::kNone);
  EXPECT_EQ(wrapper.GetDeviceInformation(6).value, 0x0022);
  EXPECT_EQ(wrapper.CloseHandle(6).error, DosError::kNone);
  EXPECT_EQ(wrapper.CloseHandle(6).error, DosError::kInvalidHandle);
  EXPECT_EQ(wrapper.GetExtendedError(), DosError::kInvalidHandle);
  wrapper.DirectConsoleOutput('Z');
  EXPECT_EQ(dos.console_output(), "Z");
  wrapper.FlushAndReadKey();
  EXPECT_TRUE(wrapper.GetBreakChecking());
  wrapper.SetBreakChecking(false);
  EXPECT_FALSE(dos.break_checking());
  wrapper.DiskReset();
  int context = 0;
  wrapper.SetCriticalErrorVector({&Ignore, &context});
  EXPECT_EQ(wrapper.GetCriticalErrorVector().context, &context);
  int other_context = 0;
  wrapper.SetProcessorExceptionVector(ProcessorException::kOverflow,
                                      {&IgnoreException, &other_context});
  EXPECT_EQ(wrapper.GetProcessorExceptionVector(ProcessorException::kOverflow).context,
            &other_context);
  EXPECT_EQ(wrapper.GetProcessorExceptionVector(ProcessorException::kDivideError).handler, nullptr);
  EXPECT_EQ(wrapper.EnvironmentValue("NO87"), "yes");
  EXPECT_TRUE(wrapper.CoprocessorPresent());
  EXPECT_FALSE(wrapper.CoprocessorPassesTest());
  EXPECT_EQ(RunUntilTerminate(recorder, [&] { wrapper.Terminate(61); }), 61);

  EXPECT_EQ(FormatTrace(recorder.trace()), (Trace{"30h GetVersion -> 3.30",
                                                  "19h CurrentDrive -> 2",
                                                  "47h CurrentDirectory 3 -> \"GAMES\"",
                                                  "3Dh OpenHandle C:\\GAMES\\WHITE.DAT 40h -> 5",
                                                  "3Ch CreateHandle C:\\DOOM.WAD 0 -> 6",
                                                  "3Fh ReadHandle 5 8 -> 3",
                                                  "42h MoveFilePointer 6 2 -> 2",
                                                  "40h WriteHandle 6 2 -> 2",
                                                  "4401h SetDeviceInformation 6 0022h -> ok",
                                                  "4400h GetDeviceInformation 6 -> 0022h",
                                                  "3Eh CloseHandle 6 -> ok",
                                                  "3Eh CloseHandle 6 -> error 6",
                                                  "59h GetExtendedError -> 06h",
                                                  "06h DirectConsoleOutput 5Ah",
                                                  "0Ch FlushAndReadKey",
                                                  "3300h GetBreakChecking -> on",
                                                  "3301h SetBreakChecking off",
                                                  "0Dh DiskReset",
                                                  "2524h SetCriticalErrorVector",
                                                  "3524h GetCriticalErrorVector",
                                                  "25h SetProcessorExceptionVector 04h",
                                                  "35h GetProcessorExceptionVector 04h",
                                                  "35h GetProcessorExceptionVector 00h",
                                                  "Environment NO87 -> \"yes\"",
                                                  "CoprocessorPresent -> yes",
                                                  "CoprocessorPassesTest -> no",
                                                  "4Ch Terminate 61"}));
  // A service added to the platform is handed on here too; the pass over the list, which the
  // recorder answers itself without a call, is handed on as well.
  std::set<Service> called;
  for (const DosCall& call : recorder.trace()) called.insert(call.service);
  EXPECT_EQ(wrapper.MarkPlainRecords(5, 6, 4).error, DosError::kInvalidFunction);
  EXPECT_EQ(recorder.trace().size(), 27u);
  called.insert(Service::kMarkPlainRecords);
  EXPECT_EQ(called.size(), std::size(kServices));
}

// Takes every write as done without writing it, as a dry run would.
class WritesCounted final : public DosServicesWrapper<WritesCounted> {
 public:
  using DosServicesWrapper::DosServicesWrapper;

  // Reports the full length, since a smaller count is how DOS tells of a full disk. The base
  // method is not called, so the target never sees the write.
  DosResult<uint16_t> WriteHandle(uint16_t, std::span<const uint8_t> bytes) override {
    ++writes;
    return DosResult<uint16_t>::Success(static_cast<uint16_t>(bytes.size()));
  }

  int writes = 0;
};

TEST(DosServicesWrapperTest, AWrapperChangesOnlyTheServicesItOverrides) {
  SimulatedDos dos;
  FaultStagingDos recorder(dos);
  WritesCounted counted(recorder);
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, "2,0\r\n4,0\r\n");
  dos.AddFile(kTargetPath, "abcd");
  // The program has to end with code 0, as it would had the writes been carried out.
  EXPECT_EQ(RunUntilTerminate(recorder, [&] { RunProgram(counted); }), 0);
  EXPECT_EQ(counted.writes, 2);
  // Both writes stop at the subclass, while the two pointer moves, which it does not override,
  // reach the recorder.
  EXPECT_EQ(recorder.CallCount(Service::kWriteHandle), 0);
  EXPECT_EQ(recorder.CallCount(Service::kMoveFilePointer), 2);
  EXPECT_EQ(dos.FileContents(kTargetPath), "abcd");
  // Closes pass through as well, so no handle stays open in the simulator.
  EXPECT_TRUE(dos.OpenHandles().empty());
}

// Below the wrapper under test: counts the runs of marks that reach it whole, and makes each
// mark's calls.
class RunsReceived final : public DosServicesWrapper<RunsReceived> {
 public:
  using DosServicesWrapper::DosServicesWrapper;
  MarksWritten WriteMarks(uint16_t handle, std::span<const uint32_t> offsets,
                          uint8_t byte) override {
    ++runs;
    return DosServices::WriteMarks(handle, offsets, byte);
  }

  int runs = 0;
};

// Watches the list's reads, as a wrapper that changes how the list is read does.
class ListReadsWatched final : public DosServicesWrapper<ListReadsWatched> {
 public:
  using DosServicesWrapper::DosServicesWrapper;
  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override {
    return target().OpenHandle(path, access);
  }
  DosResult<uint16_t> ReadHandle(uint16_t handle, std::span<uint8_t> buffer) override {
    return target().ReadHandle(handle, buffer);
  }
  DosResult<> CloseHandle(uint16_t handle) override { return target().CloseHandle(handle); }
};

// Counts the moves, as a wrapper that keeps where the next write goes does.
class MovesCounted final : public DosServicesWrapper<MovesCounted> {
 public:
  using DosServicesWrapper::DosServicesWrapper;
  DosResult<uint32_t> MoveFilePointer(uint16_t handle, uint32_t offset) override {
    ++moves;
    return target().MoveFilePointer(handle, offset);
  }

  int moves = 0;
};

// The runs of marks that reach the platform below `Wrapper` whole when it is handed one of three.
template <typename Wrapper>
int RunsHandedOnWhole() {
  SimulatedDos dos;
  FaultStagingDos recorder(dos);
  RunsReceived below(recorder);
  Wrapper wrapper(below);
  dos.AddFile(kTargetPath, "abcd");
  const DosResult<uint16_t> opened = wrapper.OpenHandle(kTargetPath, 0x01);
  const uint32_t offsets[] = {0, 2, 3};
  EXPECT_EQ(wrapper.WriteMarks(opened.value, offsets, 4).count, 3U);
  EXPECT_EQ(recorder.CallCount(Service::kMoveFilePointer), 3);
  return below.runs;
}

// A wrapper that changes neither a mark's move nor its write hands a run on whole, without saying
// so; one that changes either has each mark's calls come to its own members.
TEST(DosServicesWrapperTest, HandsARunOfMarksOnWholeUnlessItChangesTheCallsOfAMark) {
  EXPECT_EQ(RunsHandedOnWhole<HandsEverythingOn>(), 1);
  EXPECT_EQ(RunsHandedOnWhole<ListReadsWatched>(), 1);
  EXPECT_EQ(RunsHandedOnWhole<MovesCounted>(), 0);
  EXPECT_EQ(RunsHandedOnWhole<WritesCounted>(), 0);
}

// Writes nothing below but to the standard handles, as the dry run and the check pass of the list
// must, and leaves the mode of a device to the platform below.
class LeavesTheDeviceModeBelow : public DosServicesWrapper<LeavesTheDeviceModeBelow> {
 public:
  using DosServicesWrapper::DosServicesWrapper;
  DosResult<uint16_t> OpenHandle(std::string_view, uint8_t) override {
    return DosResult<uint16_t>::Success(kUnopened);
  }
  DosResult<uint16_t> CreateHandle(std::string_view, uint16_t) override {
    return DosResult<uint16_t>::Success(kUnopened);
  }
  DosResult<> CloseHandle(uint16_t) override { return DosResult<>::Success(); }
  DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) override {
    if (handle != kUnopened) return target().WriteHandle(handle, bytes);
    return DosResult<uint16_t>::Success(static_cast<uint16_t>(bytes.size()));
  }
  DosResult<uint32_t> MoveFilePointer(uint16_t, uint32_t offset) override {
    return DosResult<uint32_t>::Success(offset);
  }

  static constexpr uint16_t kUnopened = 0xFFFF;
};

// The mode of a device its own too, but the pass over the list, which writes marks, left below.
class LeavesThePassBelow : public LeavesTheDeviceModeBelow {
 public:
  using LeavesTheDeviceModeBelow::LeavesTheDeviceModeBelow;
  DosResult<> SetDeviceInformation(uint16_t, uint16_t) override { return DosResult<>::Success(); }
};

// The same with the pass its own as well: not served.
class WritesNothingBelow final : public LeavesThePassBelow {
 public:
  using LeavesThePassBelow::LeavesThePassBelow;
  DosResult<PlainMarks> MarkPlainRecords(uint16_t, uint16_t, uint8_t) override {
    return DosResult<PlainMarks>::Failure(DosError::kInvalidFunction);
  }
};

// A platform that must write nothing names the check once; it fails to compile where a service
// that may write is left to the platform below: one of them, a write of the marks, or all.
VELDRIM_WRITES_NOTHING_BELOW(WritesNothingBelow);
static_assert(!OverridesEveryWritingService<LeavesTheDeviceModeBelow>());
static_assert(!OverridesEveryWritingService<LeavesThePassBelow>());
static_assert(!OverridesEveryWritingService<WritesCounted>());
static_assert(!OverridesEveryWritingService<HandsEverythingOn>());

}  // namespace
}  // namespace veldrim::testing
