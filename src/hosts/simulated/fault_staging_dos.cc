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

template <typename Value>
DosResult<Value> TakenOver(uint16_t error) {
  return DosResult<Value>{Value{}, error};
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

void FaultStagingDos::Refuse(Service service, int nth, uint16_t dos_error, uint16_t extended_error,
                             FaultSpan span) {
  if (dos_error == 0) throw std::logic_error("a refusal needs a DOS error code");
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

std::optional<uint16_t> FaultStagingDos::TakeOver(size_t index) {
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
  if (critical == nullptr) return std::nullopt;  // a short write, applied by WriteHandle
  staged_extended_error_ = critical->error_code + kCriticalExtendedErrorBase;
  trace_[index].result = CriticalErrorRaised{critical->error_code, critical->device};
  // DOS's own handler, which would ask the user, is not staged: without the program's, the call
  // fails.
  if (critical_error_vector_.handler == nullptr) return kDosAccessDenied;
  // The handler calls back into this platform and usually ends the run from inside.
  const CriticalErrorVector vector = critical_error_vector_;
  const CriticalError raised = *critical;
  vector.handler(vector.context, raised.error_code, raised.device);
  return 0;
}

template <typename Value>
DosResult<Value> FaultStagingDos::Finish(size_t index, DosResult<Value> result) {
  if (result.failed()) {
    Finish(index, Refused{result.error});
  } else if constexpr (std::is_same_v<Value, NoValue>) {
    Finish(index, Completed{});
  } else {
    Finish(index, Returned{result.value});
  }
  return result;
}

void FaultStagingDos::Finish(size_t index, CallResult result) {
  // The platform below now holds a newer extended error than any staged one.
  if (std::holds_alternative<Refused>(result)) staged_extended_error_.reset();
  trace_[index].result = std::move(result);
}

template <typename Action>
void FaultStagingDos::Perform(DosCall call, Action action) {
  const size_t index = Begin(std::move(call));
  if (TakeOver(index)) return;
  action();
  Finish(index, Completed{});
}

bool FaultStagingDos::AskFlag(Service service, bool (DosServices::*ask)()) {
  const size_t index = Begin({.service = service});
  if (TakeOver(index)) return false;
  const bool flag = (target().*ask)();
  Finish(index, Returned{flag ? 1U : 0U});
  return flag;
}

// ---------------------------------------------------------------------------------------------
// Calls.

DosVersion FaultStagingDos::GetVersion() {
  const size_t index = Begin({.service = Service::kGetVersion});
  if (TakeOver(index)) return {};
  const DosVersion version = target().GetVersion();
  Finish(index, Returned{static_cast<uint32_t>(version.major << 8 | version.minor)});
  return version;
}

uint8_t FaultStagingDos::CurrentDrive() {
  const size_t index = Begin({.service = Service::kCurrentDrive});
  if (TakeOver(index)) return 0;
  const uint8_t drive = target().CurrentDrive();
  Finish(index, Returned{drive});
  return drive;
}

DosResult<> FaultStagingDos::CurrentDirectory(uint8_t drive, DirectoryName& directory) {
  const size_t index = Begin({.service = Service::kCurrentDirectory, .value = drive});
  if (const auto taken = TakeOver(index)) return TakenOver<NoValue>(*taken);
  const DosResult<> result = target().CurrentDirectory(drive, directory);
  if (result.failed()) return Finish(index, result);
  const char* end = std::find(std::begin(directory), std::end(directory), '\0');
  Finish(index, ReturnedText{std::string(static_cast<const char*>(directory), end)});
  return result;
}

DosResult<uint16_t> FaultStagingDos::OpenHandle(std::string_view path, uint8_t access) {
  const size_t index =
      Begin({.service = Service::kOpenHandle, .name = std::string(path), .value = access});
  if (const auto taken = TakeOver(index)) return TakenOver<uint16_t>(*taken);
  return Finish(index, target().OpenHandle(path, access));
}

DosResult<uint16_t> FaultStagingDos::CreateHandle(std::string_view path, uint16_t attributes) {
  const size_t index =
      Begin({.service = Service::kCreateHandle, .name = std::string(path), .value = attributes});
  if (const auto taken = TakeOver(index)) return TakenOver<uint16_t>(*taken);
  return Finish(index, target().CreateHandle(path, attributes));
}

DosResult<> FaultStagingDos::CloseHandle(uint16_t handle) {
  const size_t index = Begin({.service = Service::kCloseHandle, .handle = handle});
  if (const auto taken = TakeOver(index)) return TakenOver<NoValue>(*taken);
  return Finish(index, target().CloseHandle(handle));
}

DosResult<uint16_t> FaultStagingDos::ReadHandle(uint16_t handle, std::span<uint8_t> buffer) {
  const size_t index = Begin({.service = Service::kReadHandle,
                              .handle = handle,
                              .value = static_cast<uint32_t>(buffer.size())});
  if (const auto taken = TakeOver(index)) return TakenOver<uint16_t>(*taken);
  return Finish(index, target().ReadHandle(handle, buffer));
}

DosResult<uint16_t> FaultStagingDos::WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) {
  const size_t index = Begin({.service = Service::kWriteHandle,
                              .handle = handle,
                              .value = static_cast<uint32_t>(bytes.size())});
  if (const auto taken = TakeOver(index)) return TakenOver<uint16_t>(*taken);
  if (const auto* short_transfer = std::get_if<ShortTransfer>(
          FaultOn(Service::kWriteHandle, CallCount(Service::kWriteHandle)))) {
    const size_t taken = std::min<size_t>(bytes.size(), short_transfer->bytes_taken);
    // A write of no bytes would set the file's end at the pointer: nothing at all reaches the
    // platform below when the disk takes no byte.
    if (taken == 0) return Finish(index, DosResult<uint16_t>::Success(0));
    bytes = bytes.first(taken);
  }
  return Finish(index, target().WriteHandle(handle, bytes));
}

DosResult<uint32_t> FaultStagingDos::MoveFilePointer(uint16_t handle, uint32_t offset) {
  const size_t index =
      Begin({.service = Service::kMoveFilePointer, .handle = handle, .value = offset});
  if (const auto taken = TakeOver(index)) return TakenOver<uint32_t>(*taken);
  return Finish(index, target().MoveFilePointer(handle, offset));
}

DosResult<uint16_t> FaultStagingDos::GetDeviceInformation(uint16_t handle) {
  const size_t index = Begin({.service = Service::kGetDeviceInformation, .handle = handle});
  if (const auto taken = TakeOver(index)) return TakenOver<uint16_t>(*taken);
  return Finish(index, target().GetDeviceInformation(handle));
}

DosResult<> FaultStagingDos::SetDeviceInformation(uint16_t handle, uint16_t information) {
  const size_t index =
      Begin({.service = Service::kSetDeviceInformation, .handle = handle, .value = information});
  if (const auto taken = TakeOver(index)) return TakenOver<NoValue>(*taken);
  return Finish(index, target().SetDeviceInformation(handle, information));
}

uint16_t FaultStagingDos::GetExtendedError() {
  const size_t index = Begin({.service = Service::kGetExtendedError});
  if (TakeOver(index)) return 0;
  const uint16_t extended_error =
      staged_extended_error_ ? *staged_extended_error_ : target().GetExtendedError();
  Finish(index, Returned{extended_error});
  return extended_error;
}

void FaultStagingDos::DirectConsoleOutput(uint8_t character) {
  Perform({.service = Service::kDirectConsoleOutput, .value = character},
          [&] { target().DirectConsoleOutput(character); });
}

void FaultStagingDos::FlushAndReadKey() {
  Perform({.service = Service::kFlushAndReadKey}, [&] { target().FlushAndReadKey(); });
}

void FaultStagingDos::Terminate(uint8_t exit_code) {
  Begin({.service = Service::kTerminate, .value = exit_code});
  EndProcess(target(), exit_code);
}

bool FaultStagingDos::GetBreakChecking() {
  return AskFlag(Service::kGetBreakChecking, &DosServices::GetBreakChecking);
}

void FaultStagingDos::SetBreakChecking(bool on) {
  Perform({.service = Service::kSetBreakChecking, .value = on ? 1U : 0U},
          [&] { target().SetBreakChecking(on); });
}

void FaultStagingDos::DiskReset() {
  Perform({.service = Service::kDiskReset}, [&] { target().DiskReset(); });
}

CriticalErrorVector FaultStagingDos::GetCriticalErrorVector() {
  const size_t index = Begin({.service = Service::kGetCriticalErrorVector});
  if (TakeOver(index)) return {};
  const CriticalErrorVector vector = target().GetCriticalErrorVector();
  Finish(index, Completed{});
  return vector;
}

void FaultStagingDos::SetCriticalErrorVector(CriticalErrorVector vector) {
  Perform({.service = Service::kSetCriticalErrorVector}, [&] {
    critical_error_vector_ = vector;
    target().SetCriticalErrorVector(vector);
  });
}

ProcessorExceptionVector FaultStagingDos::GetProcessorExceptionVector(
    ProcessorException exception) {
  const size_t index = Begin({.service = Service::kGetProcessorExceptionVector,
                              .value = static_cast<uint32_t>(exception)});
  if (TakeOver(index)) return {};
  const ProcessorExceptionVector vector = target().GetProcessorExceptionVector(exception);
  Finish(index, Completed{});
  return vector;
}

void FaultStagingDos::SetProcessorExceptionVector(ProcessorException exception,
                                                  ProcessorExceptionVector vector) {
  Perform(
      {.service = Service::kSetProcessorExceptionVector, .value = static_cast<uint32_t>(exception)},
      [&] {
        processor_exception_vectors_[exception] = vector;
        target().SetProcessorExceptionVector(exception, vector);
      });
}

std::optional<std::string_view> FaultStagingDos::EnvironmentValue(std::string_view name) {
  const size_t index = Begin({.service = Service::kEnvironmentValue, .name = std::string(name)});
  if (TakeOver(index)) return std::nullopt;
  const std::optional<std::string_view> value = target().EnvironmentValue(name);
  if (value) {
    Finish(index, ReturnedText{std::string(*value)});
  } else {
    Finish(index, Absent{});
  }
  return value;
}

bool FaultStagingDos::CoprocessorPresent() {
  return AskFlag(Service::kCoprocessorPresent, &DosServices::CoprocessorPresent);
}

bool FaultStagingDos::CoprocessorPassesTest() {
  return AskFlag(Service::kCoprocessorPassesTest, &DosServices::CoprocessorPassesTest);
}

}  // namespace veldrim::testing
