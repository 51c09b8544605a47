#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "hosts/dos/dos_platform.h"

namespace veldrim {

// The platform of the pass over the list on DOS: the DOS platform itself, less what may write.
// The list, which the run opens first, is opened on DOS; a disk file that holds no byte
// that could join two numbers (a tab, a NUL, a line feed after anything but a carriage return)
// is closed again and its open fails, which ends the pass there, so that such a list costs the
// pass no more than start-up, that open and one read through. The target is a disk file that is
// never opened, whose writes take every byte; nothing reaches the console, no key is waited for;
// the end of the run comes back to `return_point`.
//
// Built in place of the DOS platform, in the same storage, before the run's own: the pass gives
// back whatever start-up changed.
class DosListPass final : public DosPlatform {
 public:
  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override;
  DosResult<uint16_t> CreateHandle(std::string_view path, uint16_t attributes) override;
  DosResult<> CloseHandle(uint16_t handle) override;
  DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) override;
  DosResult<uint32_t> MoveFilePointer(uint16_t handle, uint32_t offset) override;
  DosResult<uint16_t> GetDeviceInformation(uint16_t handle) override;
  DosResult<> SetDeviceInformation(uint16_t handle, uint16_t information) override;
  void DirectConsoleOutput(uint8_t character) override;
  void FlushAndReadKey() override;
  DosResult<PlainMarks> MarkPlainRecords(uint16_t list, uint16_t target, uint8_t byte) override;
  [[noreturn]] void Terminate(uint8_t exit_code) override;

  // Where every end of the pass's run comes back: the buffer of __builtin_setjmp.
  void* return_point[5];

 private:
  bool list_opened_ = false;
};

}  // namespace veldrim
