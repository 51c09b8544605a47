#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/dos_constants.h"

namespace veldrim {

// The value of a call that gives back nothing but whether it succeeded.
struct NoValue {
  friend bool operator==(NoValue, NoValue) = default;
};

// What a DOS call that can fail gives back: a value, or (carry set) the DOS error code. A caller
// that ignores a result says so, and why.
template <typename Value = NoValue>
struct [[nodiscard]] DosResult {
  Value value{};
  DosError error = DosError::kNone;

  bool failed() const { return error != DosError::kNone; }
  static DosResult Success(Value value = {}) { return DosResult{value, DosError::kNone}; }
  static DosResult Failure(DosError error) { return DosResult{Value{}, error}; }
};

// How a run of marks ended: the first `count` were written whole; where `stop` is not kNone, the
// next one stopped there, its call's failure kept as after that call (for 59h).
struct MarksWritten {
  enum class Stop : uint8_t { kNone, kMoveFailed, kWriteFailed, kShortWrite };
  uint32_t count = 0;
  Stop stop = Stop::kNone;
};

// What a pass over the list marked (DosServices::MarkPlainRecords): how many records, and the
// target's offset (position - 1) of the last one, where there was one.
struct PlainMarks {
  uint32_t records = 0;
  uint32_t last_offset = 0;
};

struct DosVersion {
  uint8_t major = 0;
  uint8_t minor = 0;  // as DOS reports it: 10 for 2.10
};

enum class CriticalDevice : uint8_t { kDisk, kCharacter };

// The critical-error vector (interrupt 24h). A device or disk failure inside a DOS call is handed
// to `handler`; the call that met it continues only if the handler returns, which answers
// "ignore". Any other answer is given by not returning at all.
struct CriticalErrorVector {
  void (*handler)(void* context, uint8_t error_code, CriticalDevice device) = nullptr;
  void* context = nullptr;
};

// The processor exceptions that the run turns into run-time errors, by their interrupt vector.
enum class ProcessorException : uint8_t { kDivideError = 0x00, kOverflow = 0x04 };
inline constexpr ProcessorException kProcessorExceptions[] = {ProcessorException::kDivideError,
                                                              ProcessorException::kOverflow};

// The vector of a processor exception. The instruction that caused it is never resumed: the
// handler raises a run-time error in place of the step that was running.
struct ProcessorExceptionVector {
  void (*handler)(void* context, ProcessorException exception) = nullptr;
  void* context = nullptr;
};

// Both processor-exception vectors, as a platform without interrupt vectors keeps them.
struct ProcessorExceptionVectors {
  ProcessorExceptionVector divide_error;
  ProcessorExceptionVector overflow;

  ProcessorExceptionVector& operator[](ProcessorException exception) {
    return exception == ProcessorException::kDivideError ? divide_error : overflow;
  }
  const ProcessorExceptionVector& operator[](ProcessorException exception) const {
    return exception == ProcessorException::kDivideError ? divide_error : overflow;
  }
};

// The current directory of a drive (function 47h): without drive and leading backslash,
// zero-terminated; empty at the root.
using DirectoryName = char[64];

// The operating system as the run sees it: one member per DOS service. Every file, console and
// process operation of the program goes through this interface. Each member is an entry of
// platform/dos_service_list.h too, from which the wrappers and the trace are made.
class DosServices {
 public:
  virtual ~DosServices() = default;

  // 30h
  virtual DosVersion GetVersion() = 0;
  // 19h: 0 is drive A.
  virtual uint8_t CurrentDrive() = 0;
  // 47h: drive 1 is A.
  virtual DosResult<> CurrentDirectory(uint8_t drive, DirectoryName& directory) = 0;
  // 3Dh: the access byte holds the access code (0 read, 1 write, 2 read-write) and sharing bits.
  virtual DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) = 0;
  // 3Ch
  virtual DosResult<uint16_t> CreateHandle(std::string_view path, uint16_t attributes) = 0;
  // 3Eh
  virtual DosResult<> CloseHandle(uint16_t handle) = 0;
  // 3Fh: the count read; 0 at the end of the data.
  virtual DosResult<uint16_t> ReadHandle(uint16_t handle, std::span<uint8_t> buffer) = 0;
  // 40h: the count written, which may be less than asked for.
  virtual DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) = 0;
  // 42h, method 0: from the start of the file. The new position.
  virtual DosResult<uint32_t> MoveFilePointer(uint16_t handle, uint32_t offset) = 0;
  // 4400h
  virtual DosResult<uint16_t> GetDeviceInformation(uint16_t handle) = 0;
  // 4401h
  virtual DosResult<> SetDeviceInformation(uint16_t handle, uint16_t information) = 0;
  // 59h, BX = 0
  virtual DosError GetExtendedError() = 0;
  // 06h
  virtual void DirectConsoleOutput(uint8_t character) = 0;
  // 0Ch with AL = 07h: discards the keys typed so far, then waits for one key without echo.
  virtual void FlushAndReadKey() = 0;
  // 4Ch
  [[noreturn]] virtual void Terminate(uint8_t exit_code) = 0;
  // 3300h
  virtual bool GetBreakChecking() = 0;
  // 3301h
  virtual void SetBreakChecking(bool on) = 0;
  // 0Dh
  virtual void DiskReset() = 0;
  // 3524h
  virtual CriticalErrorVector GetCriticalErrorVector() = 0;
  // 2524h
  virtual void SetCriticalErrorVector(CriticalErrorVector vector) = 0;
  // 3500h, 3504h
  virtual ProcessorExceptionVector GetProcessorExceptionVector(ProcessorException exception) = 0;
  // 2500h, 2504h
  virtual void SetProcessorExceptionVector(ProcessorException exception,
                                           ProcessorExceptionVector vector) = 0;
  // The value of a variable of the process's environment block.
  virtual std::optional<std::string_view> EnvironmentValue(std::string_view name) = 0;
  // BIOS equipment list (interrupt 11h), bit 1.
  virtual bool CoprocessorPresent() = 0;
  // The start-up test of the coprocessor.
  virtual bool CoprocessorPassesTest() = 0;
  // No DOS function: marks, in one pass, the records of the list open on `list` from its
  // position on, writing `byte` into the target open on `target`, up to the first record the
  // platform cannot decide as plain; leaves the list's position at that record. Not served:
  // DosError::kInvalidFunction, nothing done.
  virtual DosResult<PlainMarks> MarkPlainRecords(uint16_t list, uint16_t target, uint8_t byte) = 0;

  // No DOS function: for each offset in turn, 42h to it and 40h of the one `byte` there, up to the
  // first that fails or writes nothing. A platform may serve the run in fewer host calls of its
  // own where every outcome is the same; this one makes exactly those calls, so that a platform
  // that stages or watches them (a wrapper that does not hand the run on whole) sees each.
  virtual MarksWritten WriteMarks(uint16_t handle, std::span<const uint32_t> offsets,
                                  uint8_t byte) {
    const uint8_t bytes[] = {byte};
    MarksWritten done;
    for (const uint32_t offset : offsets) {
      if (MoveFilePointer(handle, offset).failed()) {
        done.stop = MarksWritten::Stop::kMoveFailed;
        return done;
      }
      const DosResult<uint16_t> written = WriteHandle(handle, bytes);
      if (written.failed() || written.value == 0) {
        done.stop =
            written.failed() ? MarksWritten::Stop::kWriteFailed : MarksWritten::Stop::kShortWrite;
        return done;
      }
      ++done.count;
    }
    return done;
  }
};

// Ends the process through the platform. A virtual call carries no "never returns" to every
// compiler, so the promise is restated here.
[[noreturn]] inline void EndProcess(DosServices& dos, uint8_t exit_code) {
  dos.Terminate(exit_code);
#if defined(__GNUC__) || defined(__clang__)
  __builtin_unreachable();
#else
  for (;;) {
  }
#endif
}

}  // namespace veldrim
