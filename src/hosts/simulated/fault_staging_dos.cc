#include "hosts/simulated/fault_staging_dos.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace veldrim::testing {
namespace {

// How the arguments of a call stand in its trace entry: a service on a handle takes the handle
// first; a path or a variable is the name; any other number, a byte count, a switch or the
// vector number of a processor exception is the value; handlers and the directory to be filled in
// are not shown.
void Note(DosCall& call, std::string_view name) { call.name = std::string(name); }
void Note(DosCall& call, uint8_t value) { call.value = value; }
void Note(DosCall& call, uint16_t value) { call.value = value; }
void Note(DosCall& call, uint32_t value) { call.value = value; }
void Note(DosCall& call, bool on) { call.value = on ? 1U : 0U; }
void Note(DosCall& call, std::span<uint8_t> buffer) {
  call.value = static_cast<uint32_t>(buffer.size());
}
void Note(DosCall& call, std::span<const uint8_t> bytes) {
  call.value = static_cast<uint32_t>(bytes.size());
}
void Note(DosCall& call, ProcessorException exception) {
  call.value = static_cast<uint32_t>(exception);
}
void Note(DosCall&, const DirectoryName&) {}
void Note(DosCall&, CriticalErrorVector) {}
void Note(DosCall&, ProcessorExceptionVector) {}

DosCall Described(Service service) { return {.service = service}; }

template <typename First, typename... Rest>
DosCall Described(Service service, const First& first, const Rest&... rest) {
  DosCall call{.service = service};
  if constexpr (std::is_same_v<First, uint16_t>) {
    call.handle = first;
  } else {
    Note(call, first);
  }
  (Note(call, rest), ...);
  return call;
}

// What the trace shows of what a call gave back.
CallResult Shown(DosVersion version) {
  return Returned{static_cast<uint32_t>(version.major << 8 | version.minor)};
}
CallResult Shown(uint8_t value) { return Returned{value}; }
CallResult Shown(DosError error) { return Returned{CodeOf(error)}; }
CallResult Shown(bool flag) { return Returned{flag ? 1U : 0U}; }
CallResult Shown(CriticalErrorVector) { return Completed{}; }
CallResult Shown(ProcessorExceptionVector) { return Completed{}; }
CallResult Shown(const std::optional<std::string_view>& value) {
  if (value) return ReturnedText{std::string(*value)};
  return Absent{};
}
template <typename Value>
CallResult Shown(const DosResult<Value>& result) {
  if (result.failed()) return Refused{result.error};
  if constexpr (std::is_same_v<Value, NoValue>) {
    return Completed{};
  } else {
    return Returned{result.value};
  }
}

template <typename Result, typename... Arguments>
CallResult Recorded(const Result& result, const Arguments&...) {
  return Shown(result);
}
// CurrentDirectory: the directory that it filled in.
CallResult Recorded(const DosResult<>& result, uint8_t, const DirectoryName& directory) {
  if (result.failed()) return Shown(result);
  const char* end = std::find(std::begin(directory), std::end(directory), '\0');
  return ReturnedText{std::string(static_cast<const char*>(directory), end)};
}

// What a call that a fault took over gives back: the DOS error that it fails with, or a
// value-initialised result for a service that cannot report one.
template <typename Result>
Result TakenOver(DosError error) {
  if constexpr (requires(Result result) { result.error; }) {
    return Result{{}, error};
  } else {
    return Result{};
  }
}

// The last call that a fault covers; a fault from a call on covers all that follow.
int LastCovered(int first, FaultSpan span) {
  return span == FaultSpan::kOnce ? first : std::numeric_limits<int>::max();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Faults.

void FaultStagingDos::Stage(Service service, int nth, FaultSpan span, Fault fault) {
  if (service == Service::kTerminate) throw std::logic_error("Terminate cannot fail");
  if (nth < 1) throw std::logic_error("calls are counted from 1");
  std::vector<StagedFault>& staged = faults_[service];
  for (const StagedFault& other : staged) {
    if (nth <= LastCovered(other.first, other.span) && other.first <= LastCovered(nth, span)) {
      throw std::logic_error("call " + std::to_string(nth) + " of " +
                             std::string(ServiceName(service)) + " has a fault already");
    }
  }
  staged.push_back(StagedFault{nth, span, fault});
}

void FaultStagingDos::Refuse(Service service, int nth, DosError dos_error, DosError extended_error,
                             FaultSpan span) {
  if (dos_error == DosError::kNone) throw std::logic_error("a refusal needs a DOS error code");
  Stage(service, nth, span, Refusal{dos_error, extended_error});
}

void FaultStagingDos::RaiseCriticalError(Service service, int nth, uint8_t error_code,
                                         CriticalDevice device, FaultSpan span) {
  if (error_code > kHighestCriticalCode) throw std::logic_error("critical error codes end at 0Fh");
  Stage(service, nth, span, CriticalError{error_code, device});
}

void FaultStagingDos::ShortWrite(int nth_write, uint16_t bytes_taken) {
  Stage(Service::kWriteHandle, nth_write, FaultSpan::kOnce, ShortTransfer{bytes_taken});
}

void FaultStagingDos::RaiseProcessorException(Service service, int nth,
                                              ProcessorException exception) {
  Stage(service, nth, FaultSpan::kOnce, ProcessorFault{exception});
}

const FaultStagingDos::Fault* FaultStagingDos::FaultOn(Service service, int nth) const {
  const auto found = faults_.find(service);
  if (found == faults_.end()) return nullptr;
  for (const StagedFault& staged : found->second) {
    if (staged.first <= nth && nth <= LastCovered(staged.first, staged.span)) return &staged.fault;
  }
  return nullptr;
}

int FaultStagingDos::CallCount(Service service) const {
  const auto found = call_counts_.find(service);
  return found == call_counts_.end() ? 0 : found->second;
}

// ---------------------------------------------------------------------------------------------
// Recording and taking over.

size_t FaultStagingDos::Begin(DosCall call) {
  ++call_counts_[call.service];
  trace_.push_back(std::move(call));
  return trace_.size() - 1;
}

std::optional<DosError> FaultStagingDos::TakeOver(size_t index) {
  const Service service = trace_[index].service;
  const Fault* fault = FaultOn(service, CallCount(service));
  if (fault == nullptr) return std::nullopt;
  if (const auto* refusal = std::get_if<Refusal>(fault)) {
    staged_extended_error_ = refusal->extended_error;
    trace_[index].result = Refused{refusal->dos_error};
    return refusal->dos_error;
  }
  if (const auto* processor = std::get_if<ProcessorFault>(fault)) {
    const ProcessorExceptionVector vector = processor_exception_vectors_[processor->exception];
    if (vector.handler == nullptr) {
      throw std::logic_error("no handler is installed for the processor exception");
    }
    vector.handler(vector.context, processor->exception);
    throw std::logic_error("the processor-exception handler returned");
  }
  const auto* critical = std::get_if<CriticalError>(fault);
  if (critical == nullptr) return std::nullopt;  // a short write, applied below
  staged_extended_error_ = CriticalExtendedError(critical->error_code);
  trace_[index].result = CriticalErrorRaised{critical->error_code, critical->device};
  // DOS's own handler, which would ask the user, is not staged: without the program's, the call
  // fails.
  if (critical_error_vector_.handler == nullptr) return DosError::kAccessDenied;
  // The handler calls back into this platform and usually ends the run from inside.
  const CriticalErrorVector vector = critical_error_vector_;
  const CriticalError raised = *critical;
  vector.handler(vector.context, raised.error_code, raised.device);
  return DosError::kNone;
}

void FaultStagingDos::Finish(size_t index, CallResult result) {
  // The platform below now holds a newer extended error than any staged one.
  if (std::holds_alternative<Refused>(result)) staged_extended_error_.reset();
  trace_[index].result = std::move(result);
}

template <typename Result, typename CallBelow, typename... Arguments>
Result FaultStagingDos::Staged(Service service, CallBelow call_below,
                               const Arguments&... arguments) {
  if constexpr (std::is_same_v<Result, DosResult<PlainMarks>>) {
    // A pass served below would read the list and write the marks past every fault staged here,
    // so it is answered as DOS answers it, before anything: not a call, and not in the trace.
    static_cast<void>(service);
    static_cast<void>(call_below);
    return DosResult<PlainMarks>::Failure(DosError::kInvalidFunction);
  } else {
    const size_t index = Begin(Described(service, arguments...));
    if constexpr (std::is_void_v<Result>) {
      if (TakeOver(index)) return;
      call_below();
      Finish(index, Completed{});
    } else {
      if (const auto taken = TakeOver(index)) return TakenOver<Result>(*taken);
      Result result = call_below();
      Finish(index, Recorded(result, arguments...));
      return result;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Calls.

// The arguments of a list entry after a comma, or nothing.
#define VELDRIM_AND_ARGUMENTS(...) __VA_OPT__(, ) __VA_ARGS__
#define VELDRIM_STAGED(name, effect, result, member, parameters, arguments) \
  result FaultStagingDos::member parameters {                               \
    return Staged<result>(Service::k##member, [&] {                         \
      return below_.member arguments;                                       \
    } VELDRIM_AND_ARGUMENTS arguments);                                     \
  }
#define VELDRIM_STAGED_ENDING(name, effect, result, member, parameters, arguments)
VELDRIM_DOS_SERVICES(VELDRIM_STAGED, VELDRIM_STAGED_ENDING)
#undef VELDRIM_AND_ARGUMENTS
#undef VELDRIM_STAGED
#undef VELDRIM_STAGED_ENDING

void FaultStagingDos::Terminate(uint8_t exit_code) {
  Begin({.service = Service::kTerminate, .value = exit_code});
  EndProcess(below_, exit_code);
}

// ---------------------------------------------------------------------------------------------
// Below.

DosResult<uint16_t> FaultStagingDos::Below::WriteHandle(uint16_t handle,
                                                        std::span<const uint8_t> bytes) {
  if (const auto* short_transfer = std::get_if<ShortTransfer>(
          staging_.FaultOn(Service::kWriteHandle, staging_.CallCount(Service::kWriteHandle)))) {
    const size_t taken = std::min<size_t>(bytes.size(), short_transfer->bytes_taken);
    // A write of no bytes would set the file's end at the pointer: nothing at all reaches the
    // platform below when the disk takes no byte.
    if (taken == 0) return DosResult<uint16_t>::Success(0);
    bytes = bytes.first(taken);
  }
  return target().WriteHandle(handle, bytes);
}

DosError FaultStagingDos::Below::GetExtendedError() {
  return staging_.staged_extended_error_ ? *staging_.staged_extended_error_
                                         : target().GetExtendedError();
}

void FaultStagingDos::Below::SetCriticalErrorVector(CriticalErrorVector vector) {
  staging_.critical_error_vector_ = vector;
  target().SetCriticalErrorVector(vector);
}

void FaultStagingDos::Below::SetProcessorExceptionVector(ProcessorException exception,
                                                         ProcessorExceptionVector vector) {
  staging_.processor_exception_vectors_[exception] = vector;
  target().SetProcessorExceptionVector(exception, vector);
}

}  // namespace veldrim::testing
