#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "hosts/simulated/dos_call.h"
#include "platform/dos_service_list.h"
#include "platform/dos_services.h"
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
// extended error is the fault's, until a call of the platform below fails. The pass over the list
// (MarkPlainRecords) is refused as DOS refuses it, never handed below and never recorded, so that
// every DOS call of a run shows here.
class FaultStagingDos final : public DosServices {
 public:
  explicit FaultStagingDos(DosServices& target) : below_(target, *this) {}

  // Faults. `nth` counts the calls of that service from 1. At most one fault per call: staging
  // one on a call that another already covers, or any on Terminate, throws std::logic_error.
  void Refuse(Service service, int nth, DosError dos_error, DosError extended_error,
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

  // Every service is counted, recorded and open to the faults staged on it; Terminate is only
  // recorded.
  VELDRIM_DOS_SERVICES(VELDRIM_OVERRIDE, VELDRIM_ENDING_OVERRIDE)

 private:
  struct Refusal {
    DosError dos_error;
    DosError extended_error;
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

  // The platform below as the calls that no fault takes over reach it: a short write takes
  // fewer bytes, the extended error is the staged one while no later call below has failed, and
  // the handlers that the program installs are kept for the faults that enter them.
  class Below final : public DosServicesWrapper<Below> {
   public:
    Below(DosServices& target, FaultStagingDos& staging)
        : DosServicesWrapper(target), staging_(staging) {}

    DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) override;
    DosError GetExtendedError() override;
    void SetCriticalErrorVector(CriticalErrorVector vector) override;
    void SetProcessorExceptionVector(ProcessorException exception,
                                     ProcessorExceptionVector vector) override;

   private:
    FaultStagingDos& staging_;
  };

  // Counts and records the call; the index of its entry in the trace.
  size_t Begin(DosCall call);
  // Applies the fault staged on the call of entry `index`, if it is a refusal, a critical error
  // or a processor exception. nullopt: the call goes on to the platform below; otherwise the fault
  // has taken the call over, and the value is the DOS error that the call fails with, none when
  // it completes doing nothing.
  std::optional<DosError> TakeOver(size_t index);
  // Records the result of entry `index`.
  void Finish(size_t index, CallResult result);
  // A call of `service` with these arguments: recorded, then taken over by its fault or made
  // below by `call_below`.
  template <typename Result, typename CallBelow, typename... Arguments>
  Result Staged(Service service, CallBelow call_below, const Arguments&... arguments);

  Below below_;
  std::map<Service, std::vector<StagedFault>> faults_;
  std::map<Service, int> call_counts_;
  std::vector<DosCall> trace_;
  // The program's handlers, kept as they are handed on.
  CriticalErrorVector critical_error_vector_;
  ProcessorExceptionVectors processor_exception_vectors_;
  // The extended error of the last staged fault, while no later call below has failed.
  std::optional<DosError> staged_extended_error_;
};

}  // namespace veldrim::testing
