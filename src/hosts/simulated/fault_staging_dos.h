#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "hosts/simulated/dos_call.h"
#include "platform/dos_services_wrapper.h"

namespace veldrim::testing {

// How long a staged fault lasts.
enum class FaultSpan {
  kOnce,        // the Nth call only
  kFromThenOn,  // the Nth call and every later one
};

// A platform over any other (the simulated DOS or the real host) that stages faults on the calls
// made through it, counts the calls of each service and records every call in a trace, faulted
// ones included.
//
// A fault takes the call over: the call is not handed to the platform below, except a short
// write, which hands on the bytes that are taken. A refused service that has no way to report a
// failure (a console output, a version query, ...) does nothing and returns a value-initialised
// result; so does every call whose critical error the handler answers with "ignore" (an open or
// create gives handle 0, a read or write 0 bytes). After a refusal or a critical error the
// extended error is the fault's, until a call of the platform below fails.
class FaultStagingDos final : public DosServicesWrapper {
 public:
  explicit FaultStagingDos(DosServices& target) : DosServicesWrapper(target) {}

  // Faults. `nth` counts the calls of that service from 1. At most one fault per call: staging
  // one on a call that another already covers, or any on Terminate, throws std::logic_error.
  void Refuse(Service service, int nth, uint16_t dos_error, uint16_t extended_error,
              FaultSpan span = FaultSpan::kOnce);
  // Hands `error_code` (0 to 0Fh) to the critical-error handler that the program installed; with
  // none installed the call fails with access denied. The extended error is then the code plus
  // 13h.
  void RaiseCriticalError(Service service, int nth, uint8_t error_code, CriticalDevice device,
                          FaultSpan span = FaultSpan::kOnce);
  // That write takes only this many bytes (at most the count asked for), as on a full disk.
  void ShortWrite(int nth_write, uint16_t bytes_taken);
  // Before that call is made, the processor raises the exception: the handler that the program
  // installed for it is entered, and the call is never made. With none installed, or should the
  // handler return, std::logic_error is thrown.
  void RaiseProcessorException(Service service, int nth, ProcessorException exception);

  // Observation.
  const std::vector<DosCall>& trace() const { return trace_; }
  int CallCount(Service service) const;

  DosVersion GetVersion() override;
  uint8_t CurrentDrive() override;
  DosResult<> CurrentDirectory(uint8_t drive, DirectoryName& directory) override;
  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override;
  DosResult<uint16_t> CreateHandle(std::string_view path, uint16_t attributes) override;
  DosResult<> CloseHandle(uint16_t handle) override;
  DosResult<uint16_t> ReadHandle(uint16_t handle, std::span<uint8_t> buffer) override;
  DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) override;
  DosResult<uint32_t> MoveFilePointer(uint16_t handle, uint32_t offset) override;
  DosResult<uint16_t> GetDeviceInformation(uint16_t handle) override;
  DosResult<> SetDeviceInformation(uint16_t handle, uint16_t information) override;
  uint16_t GetExtendedError() override;
  void DirectConsoleOutput(uint8_t character) override;
  void FlushAndReadKey() override;
  [[noreturn]] void Terminate(uint8_t exit_code) override;
  bool GetBreakChecking() override;
  void SetBreakChecking(bool on) override;
  void DiskReset() override;
  CriticalErrorVector GetCriticalErrorVector() override;
  void SetCriticalErrorVector(CriticalErrorVector vector) override;
  ProcessorExceptionVector GetProcessorExceptionVector(ProcessorException exception) override;
  void SetProcessorExceptionVector(ProcessorException exception,
                                   ProcessorExceptionVector vector) override;
  std::optional<std::string_view> EnvironmentValue(std::string_view name) override;
  bool CoprocessorPresent() override;
  bool CoprocessorPassesTest() override;

 private:
  struct Refusal {
    uint16_t dos_error;
    uint16_t extended_error;
  };
  struct CriticalError {
    uint8_t error_code;
    CriticalDevice device;
  };
  struct ShortTransfer {
    uint16_t bytes_taken;
  };
  struct ProcessorFault {
    ProcessorException exception;
  };
  using Fault = std::variant<Refusal, CriticalError, ShortTransfer, ProcessorFault>;
  struct StagedFault {
    int first;  // the first call it covers
    FaultSpan span;
    Fault fault;
  };

  void Stage(Service service, int nth, FaultSpan span, Fault fault);
  // The fault staged on this call of the service, if any.
  const Fault* FaultOn(Service service, int nth) const;

  // Counts and records the call; the index of its entry in the trace.
  size_t Begin(DosCall call);
  // Applies the fault staged on the call of entry `index`, if it is a refusal, a critical error
  // or a processor exception. nullopt: the call goes on to the platform below; otherwise the fault
  // has taken the call over, and the value is the DOS error that the call fails with, 0 when it
  // completes doing nothing.
  std::optional<uint16_t> TakeOver(size_t index);
  // The result of a call handed to the platform below, recorded in entry `index`.
  template <typename Value>
  DosResult<Value> Finish(size_t index, DosResult<Value> result);
  void Finish(size_t index, CallResult result);
  // A call that gives back nothing, made below by `action` unless a fault takes it over.
  template <typename Action>
  void Perform(DosCall call, Action action);
  // A query that cannot fail and answers yes or no.
  bool AskFlag(Service service, bool (DosServices::*ask)());

  std::map<Service, std::vector<StagedFault>> faults_;
  std::map<Service, int> call_counts_;
  std::vector<DosCall> trace_;
  // The program's handlers, kept as they are handed on.
  CriticalErrorVector critical_error_vector_;
  ProcessorExceptionVectors processor_exception_vectors_;
  // The extended error of the last staged fault, while no later call below has failed.
  std::optional<uint16_t> staged_extended_error_;
};

}  // namespace veldrim::testing
