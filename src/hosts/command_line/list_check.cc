#include "hosts/command_line/list_check.h"

#include <cstdint>
#include <memory>
#include <span>

#include "hosts/command_line/joiner_scan.h"
#include "hosts/command_line/line_feed_list_dos.h"
#include "runtime/terminate_run.h"

namespace veldrim {
namespace {

// The program's run over the list, to see how its reader reads it: a file opened for reading (the
// list) is opened below; the target is a disk file that is never opened, whose writes take every
// byte; nothing reaches the console, no key is waited for. The end of the run is thrown as Ended,
// for the caller of the run to catch.
class CheckPassDos final : public DosServicesWrapper<CheckPassDos> {
 public:
  struct Ended {};

  using DosServicesWrapper::DosServicesWrapper;

  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override {
    if ((access & kAccessCodeBits) == kAccessCodeRead) return target().OpenHandle(path, access);
    return DosResult<uint16_t>::Success(kUnopenedHandle);
  }
  DosResult<uint16_t> CreateHandle(std::string_view /*path*/, uint16_t /*attributes*/) override {
    return DosResult<uint16_t>::Success(kUnopenedHandle);
  }
  DosResult<> CloseHandle(uint16_t handle) override {
    if (handle == kUnopenedHandle) return DosResult<>::Success();
    return target().CloseHandle(handle);
  }
  DosResult<uint16_t> WriteHandle(uint16_t /*handle*/, std::span<const uint8_t> bytes) override {
    return DosResult<uint16_t>::Success(static_cast<uint16_t>(bytes.size()));
  }
  DosResult<uint32_t> MoveFilePointer(uint16_t handle, uint32_t offset) override {
    if (handle == kUnopenedHandle) return DosResult<uint32_t>::Success(offset);
    return target().MoveFilePointer(handle, offset);
  }
  DosResult<uint16_t> GetDeviceInformation(uint16_t handle) override {
    if (handle == kUnopenedHandle) return DosResult<uint16_t>::Success(kDriveC);
    return target().GetDeviceInformation(handle);
  }
  DosResult<> SetDeviceInformation(uint16_t handle, uint16_t information) override {
    if (handle == kUnopenedHandle) return DosResult<>::Success();
    return target().SetDeviceInformation(handle, information);
  }
  void DirectConsoleOutput(uint8_t /*character*/) override {}
  void FlushAndReadKey() override {}
  [[noreturn]] void Terminate(uint8_t /*exit_code*/) override { throw Ended{}; }

 private:
  // The DOS handle numbers stop below it.
  static constexpr uint16_t kUnopenedHandle = 0xFFFF;
};

// Keeps the first join that the run tells of, and ends the run there.
class JoinFinder final : public RunObserver, public HostErrorSource {
 public:
  void RunStarted(RunTime& run_time) override { run_time_ = &run_time; }
  void ListBegins(std::span<const uint8_t> /*bytes*/) override {}
  void FieldRejected(const Place& /*place*/, std::string_view /*text*/,
                     RunError /*error*/) override {}
  void PositionBelowOne(const Place& /*place*/, std::string_view /*text*/) override {}
  void DigitsJoined(const Place& place, char joiner, std::string_view before,
                    std::string_view after) override {
    found = JoinedDigits{place, joiner, std::string(before), std::string(after)};
    TerminateRun(*run_time_, kMisreadListExitCode);
  }
  void ErrorRaised(RunError /*code*/, ErrorLocation /*location*/) override {}

  std::optional<JoinedDigits> found;

 private:
  RunTime* run_time_ = nullptr;
};

}  // namespace

bool MayJoinDigits(DosServices& below, std::string_view path, bool line_feeds_end_lines) {
  const DosResult<uint16_t> opened = below.OpenHandle(path, kAccessCodeRead);
  if (opened.failed()) return false;
  // Every byte is read into it before it is looked at.
  const std::unique_ptr<uint8_t[]> block =
      std::make_unique_for_overwrite<uint8_t[]>(kListScanBlockSize);
  JoinerScan scan(line_feeds_end_lines);
  JoinerScan::Outcome outcome = JoinerScan::Outcome::kNothing;
  while (outcome == JoinerScan::Outcome::kNothing) {
    const DosResult<uint16_t> read =
        below.ReadHandle(opened.value, std::span<uint8_t>(block.get(), kListScanBlockSize));
    if (read.failed() || read.value == 0) break;
    outcome = scan.Scan(std::span<const uint8_t>(block.get(), read.value));
  }
  // Only read: nothing depends on the close.
  static_cast<void>(below.CloseHandle(opened.value));
  return outcome == JoinerScan::Outcome::kJoiner;
}

std::optional<JoinedDigits> FindJoinedDigits(DosServices& below, bool line_feeds_end_lines) {
  CheckPassDos pass(below);
  LineFeedListDos line_feeds(pass);
  DosServices& platform = line_feeds_end_lines ? static_cast<DosServices&>(line_feeds) : pass;
  JoinFinder finder;
  try {
    RunProgram(platform, &finder, &finder);
  } catch (const CheckPassDos::Ended&) {
    // Every end of the program's run, a found join among them.
  }
  return finder.found;
}

DosResult<uint16_t> ListCheckDos::OpenHandle(std::string_view path, uint8_t access) {
  const DosResult<uint16_t> opened = target().OpenHandle(path, access);
  if (opened.failed() || (access & kAccessCodeBits) != kAccessCodeRead || checked_) return opened;
  checked_ = true;
  const DosResult<uint16_t> information = target().GetDeviceInformation(opened.value);
  if (information.failed() || (information.value & kDeviceCharacter) != 0 ||
      !MayJoinDigits(target(), path, line_feeds_end_lines_)) {
    return opened;
  }
  const std::optional<JoinedDigits> joined = FindJoinedDigits(target(), line_feeds_end_lines_);
  if (!joined) return opened;
  // The run's end closes only what the run has taken over, which this handle is not yet.
  static_cast<void>(target().CloseHandle(opened.value));
  refusal_.Refuse(*joined);
}

}  // namespace veldrim
