#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/hosted/dos_outcome.h"
#include "platform/dos_services.h"

namespace veldrim {

// The base of a platform that keeps DOS's machine state itself, in the process, for want of a DOS
// to keep it: the POSIX and Windows hosts and the simulated platform. It holds the version, the
// interrupt vectors (critical error, processor exceptions), the break setting, the coprocessor's
// answers, the environment and the extended error, and turns a failed host call's outcome into
// DOS's answer. A platform on it carries out the drive, the files and the console, with its own
// table of host errors. The DOS program's platform keeps none of this (DOS does) and stands on
// DosServices directly.
class HostedDos : public DosServices {
 public:
  // DOS 5.00 unless set otherwise.
  DosVersion GetVersion() final;
  // The extended error of the last failure.
  DosError GetExtendedError() final;
  // Off unless set otherwise.
  bool GetBreakChecking() final;
  void SetBreakChecking(bool on) final;
  // The process keeps no disk buffers of its own to write back.
  void DiskReset() final;
  CriticalErrorVector GetCriticalErrorVector() final;
  void SetCriticalErrorVector(CriticalErrorVector vector) final;
  ProcessorExceptionVector GetProcessorExceptionVector(ProcessorException exception) final;
  void SetProcessorExceptionVector(ProcessorException exception,
                                   ProcessorExceptionVector vector) final;
  // The variables set with SetEnvironment.
  std::optional<std::string_view> EnvironmentValue(std::string_view name) override;
  // Present and passing unless set otherwise.
  bool CoprocessorPresent() final;
  bool CoprocessorPassesTest() override;

  // The machine state as the run leaves it, for those who look at a platform from outside.
  bool break_checking() const { return break_checking_; }
  CriticalErrorVector critical_error_vector() const { return critical_error_vector_; }
  ProcessorExceptionVector processor_exception_vector(ProcessorException exception) const {
    return processor_exception_vectors_[exception];
  }

 protected:
  void SetVersion(uint8_t major, uint8_t minor);
  void SetEnvironment(std::string name, std::string value);
  void SetCoprocessor(bool present, bool passes_test);

  // How a failed host call ends on the DOS side.
  struct CallEnding {
    // The call goes on as if it had succeeded: the critical-error handler answered "ignore", or
    // the outcome is a write that took nothing or the end of the data.
    bool ignored = false;
    DosError error = DosError::kNone;  // otherwise the DOS error code
  };

  // Carries out the outcome of a failed host call: records its extended error and hands a
  // critical error to the installed handler; with none installed that is access denied.
  CallEnding EndFailedCall(const DosOutcome& outcome, CriticalDevice device);
  // A refusal of the platform's own: records `extended` as the extended error, gives back `error`.
  DosError FailWithCode(DosError error, DosError extended);
  DosError FailWithCode(DosError error) { return FailWithCode(error, error); }

  // The result of a call whose failure has ended: an ignored failure gives `when_ignored`.
  template <typename Value = NoValue>
  static DosResult<Value> ResultOf(const CallEnding& ending, Value when_ignored = {}) {
    return ending.ignored ? DosResult<Value>::Success(when_ignored)
                          : DosResult<Value>::Failure(ending.error);
  }
  // An ignored critical error leaves no handle to give back, so an open still fails.
  static DosError OpenError(const CallEnding& ending);

 private:
  DosVersion version_{5, 0};
  DosError extended_error_ = DosError::kNone;
  bool break_checking_ = false;
  CriticalErrorVector critical_error_vector_;
  ProcessorExceptionVectors processor_exception_vectors_;
  // Looked up by a string_view without making a string of it.
  std::map<std::string, std::string, std::less<>> environment_;
  bool coprocessor_present_ = true;
  bool coprocessor_passes_test_ = true;
};

}  // namespace veldrim
