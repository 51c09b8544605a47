#include "hosts/hosted/hosted_dos.h"

#include <utility>

namespace veldrim {

DosVersion HostedDos::GetVersion() { return version_; }

DosError HostedDos::GetExtendedError() { return extended_error_; }

bool HostedDos::GetBreakChecking() { return break_checking_; }

void HostedDos::SetBreakChecking(bool on) { break_checking_ = on; }

void HostedDos::DiskReset() {}

CriticalErrorVector HostedDos::GetCriticalErrorVector() { return critical_error_vector_; }

void HostedDos::SetCriticalErrorVector(CriticalErrorVector vector) {
  critical_error_vector_ = vector;
}

ProcessorExceptionVector HostedDos::GetProcessorExceptionVector(ProcessorException exception) {
  return processor_exception_vectors_[exception];
}

void HostedDos::SetProcessorExceptionVector(ProcessorException exception,
                                            ProcessorExceptionVector vector) {
  processor_exception_vectors_[exception] = vector;
}

std::optional<std::string_view> HostedDos::EnvironmentValue(std::string_view name) {
  const auto found = environment_.find(name);
  if (found == environment_.end()) return std::nullopt;
  // The view points into the map's own string, so setting the same name again invalidates it.
  return found->second;
}

bool HostedDos::CoprocessorPresent() { return coprocessor_present_; }

bool HostedDos::CoprocessorPassesTest() { return coprocessor_passes_test_; }

void HostedDos::SetVersion(uint8_t major, uint8_t minor) { version_ = {major, minor}; }

void HostedDos::SetEnvironment(std::string name, std::string value) {
  environment_[std::move(name)] = std::move(value);
}

void HostedDos::SetCoprocessor(bool present, bool passes_test) {
  coprocessor_present_ = present;
  coprocessor_passes_test_ = passes_test;
}

HostedDos::CallEnding HostedDos::EndFailedCall(const DosOutcome& outcome, CriticalDevice device) {
  switch (outcome.kind) {
    case DosOutcome::Kind::kNothingWritten:
    case DosOutcome::Kind::kEndOfData:
      return CallEnding{true};
    case DosOutcome::Kind::kCriticalError:
      extended_error_ = outcome.extended;
      if (critical_error_vector_.handler == nullptr)
        return CallEnding{false, DosError::kAccessDenied};
      critical_error_vector_.handler(critical_error_vector_.context, outcome.critical_code, device);
      return CallEnding{true};
    case DosOutcome::Kind::kFailure:
      break;
  }
  return CallEnding{false, FailWithCode(outcome.error, outcome.extended)};
}

DosError HostedDos::FailWithCode(DosError error, DosError extended) {
  extended_error_ = extended;
  return error;
}

DosError HostedDos::OpenError(const CallEnding& ending) {
  return ending.ignored ? DosError::kAccessDenied : ending.error;
}

}  // namespace veldrim
