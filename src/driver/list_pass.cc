#include "driver/list_pass.h"

#include <cstdint>
#include <span>
#include <string_view>

#include "driver/error_locations.h"
#include "driver/run_program.h"
#include "platform/dos_services_wrapper.h"
#include "platform/writes_nothing_below.h"
#include "runtime/terminate_run.h"

namespace veldrim {
namespace {

// The platform of the pass: the list, opened at the step that opens it, is opened below; the
// target is a disk file that is never opened, whose writes take every byte; nothing reaches the
// console, no key is waited for. The end of the program's run comes back to the pass through
// `return_point`.
class ListPassDos final : public DosServicesWrapper<ListPassDos> {
 public:
  // The buffer of __builtin_setjmp: five words.
  using ReturnPoint = void* [5];

  ListPassDos(DosServices& below, ReturnPoint& return_point)
      : DosServicesWrapper(below), return_point_(return_point) {}

  // REQUIRES: called before the run starts, with the run time of the run over this platform.
  void Watch(const RunTime& run_time) { run_time_ = &run_time; }

  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override {
    if (run_time_->location.offset == static_cast<uint16_t>(Step::kOpenPositionList)) {
      return target().OpenHandle(path, access);
    }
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
  // The pass reads the list record by record, for the field that it looks for.
  DosResult<PlainMarks> MarkPlainRecords(uint16_t /*list*/, uint16_t /*target*/,
                                         uint8_t /*byte*/) override {
    return DosResult<PlainMarks>::Failure(DosError::kInvalidFunction);
  }
  // Back to the pass, past every frame of the run. None of them holds anything with a destructor
  // that matters: the core's frames hold plain values, and what the run owns lies in the pass's
  // own frame, which is not passed over.
  [[noreturn]] void Terminate(uint8_t /*exit_code*/) override {
    __builtin_longjmp(return_point_, 1);
  }

 private:
  // The DOS handle numbers stop below it.
  static constexpr uint16_t kUnopenedHandle = 0xFFFF;

  ReturnPoint& return_point_;
  const RunTime* run_time_ = nullptr;
};
VELDRIM_WRITES_NOTHING_BELOW(ListPassDos);

// Tells the first join to `joins` and ends the run there, and the fields' texts where `joins` wants
// them; says nothing of anything else.
class FirstJoin final : public JoinListener {
 public:
  FirstJoin(RunTime& run_time, JoinListener& joins) : run_time_(run_time), joins_(joins) {}

  void DigitsJoined(const Place& place, char joiner, std::string_view before,
                    std::string_view after) override {
    told = true;
    joins_.DigitsJoined(place, joiner, before, after);
    // The exit code goes nowhere: the pass's platform ends nothing.
    TerminateRun(run_time_, 0);
  }
  bool WantsFieldTexts() const override { return joins_.WantsFieldTexts(); }
  void FieldRead(const Place& place, std::string_view text) override {
    joins_.FieldRead(place, text);
    if (joins_.HeardEnough()) TerminateRun(run_time_, 0);
  }

  // Read again after the run's end comes back: the compiler takes the run for one that never
  // returns, and could take the value from before it.
  volatile bool told = false;

 private:
  RunTime& run_time_;
  JoinListener& joins_;
};

}  // namespace

bool RunListPass(DosServices& below, JoinListener& joins) {
  ListPassDos::ReturnPoint return_point;
  ListPassDos platform(below, return_point);
  Program program(platform);
  platform.Watch(program.run_time);
  FirstJoin first_join(program.run_time, joins);
  // Every end of the run, a join told among them, comes back here with 1. Whatever the run
  // changes lies in memory (the objects above, whose addresses it holds), not in registers.
  if (__builtin_setjmp(return_point) == 0) RunProgram(program, &first_join);
  return first_join.told;
}

}  // namespace veldrim
