#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/dos_services.h"

namespace veldrim {

// A platform that hands every call to another one unchanged. A platform that changes a few
// services (one that stages faults, one that only counts writes) derives from this and overrides
// those alone.
class DosServicesWrapper : public DosServices {
 public:
  explicit DosServicesWrapper(DosServices& target) : target_(target) {}
  // A copy would stand over the same target while seeming to stand over the original, so a
  // wrapper over another wrapper names that one as a DosServices&.
  DosServicesWrapper(const DosServicesWrapper&) = delete;
  DosServicesWrapper& operator=(const DosServicesWrapper&) = delete;

  DosServices& target() const { return target_; }

  DosVersion GetVersion() override { return target_.GetVersion(); }
  uint8_t CurrentDrive() override { return target_.CurrentDrive(); }
  DosResult<> CurrentDirectory(uint8_t drive, DirectoryName& directory) override {
    return target_.CurrentDirectory(drive, directory);
  }
  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override {
    return target_.OpenHandle(path, access);
  }
  DosResult<uint16_t> CreateHandle(std::string_view path, uint16_t attributes) override {
    return target_.CreateHandle(path, attributes);
  }
  DosResult<> CloseHandle(uint16_t handle) override { return target_.CloseHandle(handle); }
  DosResult<uint16_t> ReadHandle(uint16_t handle, std::span<uint8_t> buffer) override {
    return target_.ReadHandle(handle, buffer);
  }
  DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) override {
    return target_.WriteHandle(handle, bytes);
  }
  DosResult<uint32_t> MoveFilePointer(uint16_t handle, uint32_t offset) override {
    return target_.MoveFilePointer(handle, offset);
  }
  DosResult<uint16_t> GetDeviceInformation(uint16_t handle) override {
    return target_.GetDeviceInformation(handle);
  }
  DosResult<> SetDeviceInformation(uint16_t handle, uint16_t information) override {
    return target_.SetDeviceInformation(handle, information);
  }
  uint16_t GetExtendedError() override { return target_.GetExtendedError(); }
  void DirectConsoleOutput(uint8_t character) override { target_.DirectConsoleOutput(character); }
  void FlushAndReadKey() override { target_.FlushAndReadKey(); }
  [[noreturn]] void Terminate(uint8_t exit_code) override { EndProcess(target_, exit_code); }
  bool GetBreakChecking() override { return target_.GetBreakChecking(); }
  void SetBreakChecking(bool on) override { target_.SetBreakChecking(on); }
  void DiskReset() override { target_.DiskReset(); }
  CriticalErrorVector GetCriticalErrorVector() override { return target_.GetCriticalErrorVector(); }
  void SetCriticalErrorVector(CriticalErrorVector vector) override {
    target_.SetCriticalErrorVector(vector);
  }
  ProcessorExceptionVector GetProcessorExceptionVector(ProcessorException exception) override {
    return target_.GetProcessorExceptionVector(exception);
  }
  void SetProcessorExceptionVector(ProcessorException exception,
                                   ProcessorExceptionVector vector) override {
    target_.SetProcessorExceptionVector(exception, vector);
  }
  std::optional<std::string_view> EnvironmentValue(std::string_view name) override {
    return target_.EnvironmentValue(name);
  }
  bool CoprocessorPresent() override { return target_.CoprocessorPresent(); }
  bool CoprocessorPassesTest() override { return target_.CoprocessorPassesTest(); }

 private:
  DosServices& target_;
};

}  // namespace veldrim
