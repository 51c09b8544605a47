/*
 * Turns the program's service requests into DOS calls, with the carry flag and AX of a reply
 * becoming a DosResult, and owns the interrupt vectors that the run takes over. Setting a handler
 * points the vector at an entry of the program; when the interrupt comes, that entry calls one of
 * the two C functions at the end, which reach the handler through g_platform and a Dispatch
 * method. Setting an empty handler puts the found vector back. The critical-error handler also
 * governs the keyboard, timer and clock-tick vectors, so a run that installed it must clear it
 * before it ends.
 */
#include "hosts/dos/dos_platform.h"

#include "hosts/dos/staging_hooks.h"

namespace veldrim {
namespace {

constexpr uint8_t kKeyboardVector = 0x09;
constexpr uint8_t kTimerVector = 0x08;
constexpr uint8_t kClockTickVector = 0x1C;
constexpr uint8_t kKeyboardSpareVector = 0xEF;
constexpr uint8_t kTimerSpareVector = 0xF0;
constexpr uint8_t kTimerLine = 0x01;  // line 0 of the interrupt controller's mask
constexpr uint16_t kEquipmentCoprocessor = 0x0002;
// The PSP word at this offset holds the segment of the environment block.
constexpr uint16_t kPspEnvironmentSegment = 0x2C;
constexpr uint16_t kLargestEnvironment = 0x8000;
constexpr size_t kLongestPath = 128;
constexpr uint16_t kStandardOutput = 1;
// Function 06h reads a key when DL holds this byte.
constexpr uint8_t kReadKeyCharacter = 0xFF;

// The platform built last. The interrupt entries have no object to call, so they go through this
// pointer.
DosPlatform* g_platform = nullptr;

// A path for DOS: the bytes and a terminating zero. A path longer than DOS takes cannot name a
// file.
class ZeroTerminated {
 public:
  explicit ZeroTerminated(std::string_view path) : fits_(path.size() <= kLongestPath) {
    size_t length = 0;
    if (fits_) {
      for (char character : path) {
        // A zero byte inside the path ends the name here, since DOS would read no further; the
        // length test above still counts the whole path.
        if (character == '\0') break;
        text_[length++] = character;
      }
    }
    // Also reached with length 0 when the path does not fit, so that the text is a valid empty
    // string in either case. The array has one byte more than the longest path, so a path of
    // exactly 128 bytes leaves room for the zero.
    text_[length] = '\0';
  }

  bool fits() const { return fits_; }
  const char* c_str() const { return text_; }

 private:
  bool fits_;
  char text_[kLongestPath + 1];
};

// The entry's near address becomes the offset part of a far pointer and the running code segment
// its segment part, the form that an interrupt vector holds.
dos::FarPointer CodeAddress(void (*entry)()) {
  return {dos::CodeSegment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry))};
}

// With carry set, AX is the DOS error code and `value` is dropped; otherwise `value` is the
// answer. Callers may therefore pass AX or an output variable before knowing whether the call
// succeeded.
template <typename Value>
DosResult<Value> Result(dos::Return result, Value value) {
  return result.carry ? DosResult<Value>::Failure(static_cast<DosError>(result.ax))
                      : DosResult<Value>::Success(value);
}

DosResult<> Result(dos::Return result) { return Result(result, NoValue{}); }

// DOS takes a 16-bit byte count. A longer span is cut to 65535 bytes, where a plain cast of 70000
// would ask for 4464; the caller learns from the returned count how much was moved.
uint16_t Count(size_t size) { return size > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(size); }

}  // namespace

// Runs for a derived platform too, so building one platform after another in the same storage
// leaves the pointer on the later one.
DosPlatform::DosPlatform() { g_platform = this; }

DosVersion DosPlatform::GetVersion() {
  VELDRIM_STAGE(0x30);
  const uint16_t ax = dos::GetVersion();
  // The major version comes in AL and the minor in AH: AX = 1E03h is 3.30.
  const DosVersion version{static_cast<uint8_t>(ax), static_cast<uint8_t>(ax >> 8)};
  // Terminate depends on this flag, so the version has to be asked for before the first end that
  // may happen on DOS 1.
  dos_1_ = version.major < 2;
  return version;
}

uint8_t DosPlatform::CurrentDrive() {
  VELDRIM_STAGE(0x19);
  return dos::CurrentDrive();
}

DosResult<> DosPlatform::CurrentDirectory(uint8_t drive, DirectoryName& directory) {
  VELDRIM_STAGE(0x47);
  const dos::Return result = dos::CurrentDirectory(drive, directory);
  // After a failure the buffer reads as an empty string, not as whatever it held before.
  if (result.carry) directory[0] = '\0';
  return Result(result);
}

DosResult<uint16_t> DosPlatform::OpenHandle(std::string_view path, uint8_t access) {
  const ZeroTerminated name(path);
  // A path that is too long fails here, before DOS is called.
  if (!name.fits()) return DosResult<uint16_t>::Failure(DosError::kPathNotFound);
  VELDRIM_STAGE(0x3D);
  const dos::Return result = dos::Open(name.c_str(), access);
  return Result(result, result.ax);
}

DosResult<uint16_t> DosPlatform::CreateHandle(std::string_view path, uint16_t attributes) {
  const ZeroTerminated name(path);
  if (!name.fits()) return DosResult<uint16_t>::Failure(DosError::kPathNotFound);
  VELDRIM_STAGE(0x3C);
  const dos::Return result = dos::Create(name.c_str(), attributes);
  return Result(result, result.ax);
}

DosResult<> DosPlatform::CloseHandle(uint16_t handle) {
  VELDRIM_STAGE(0x3E);
  return Result(dos::Close(handle));
}

DosResult<uint16_t> DosPlatform::ReadHandle(uint16_t handle, std::span<uint8_t> buffer) {
  VELDRIM_STAGE(0x3F);
  const dos::Return result = dos::Read(handle, buffer.data(), Count(buffer.size()));
  return Result(result, result.ax);
}

DosResult<uint16_t> DosPlatform::WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) {
  VELDRIM_STAGE(0x40);
  const dos::Return result = dos::Write(handle, bytes.data(), Count(bytes.size()));
  return Result(result, result.ax);
}

DosResult<uint32_t> DosPlatform::MoveFilePointer(uint16_t handle, uint32_t offset) {
  VELDRIM_STAGE(0x42);
  uint32_t position = 0;
  // Method 0 counts the offset from the start of the file.
  const dos::Return result = dos::MoveFilePointer(handle, 0, offset, position);
  return Result(result, position);
}

DosResult<uint16_t> DosPlatform::GetDeviceInformation(uint16_t handle) {
  VELDRIM_STAGE(0x44);
  uint16_t information = 0;
  const dos::Return result = dos::GetDeviceInformation(handle, information);
  return Result(result, information);
}

DosResult<> DosPlatform::SetDeviceInformation(uint16_t handle, uint16_t information) {
  VELDRIM_STAGE(0x44);
  return Result(dos::SetDeviceInformation(handle, information));
}

DosError DosPlatform::GetExtendedError() {
  VELDRIM_STAGE(0x59);
  return static_cast<DosError>(dos::GetExtendedError());
}

void DosPlatform::DirectConsoleOutput(uint8_t character) {
  if (character == kReadKeyCharacter) {
    // The byte goes to standard output all the same, where 06h would wait for a key instead.
    dos::Write(kStandardOutput, &character, 1);
    return;
  }
  dos::DirectConsoleOutput(character);
}

void DosPlatform::FlushAndReadKey() {
  VELDRIM_STAGE(0x0C);
  dos::FlushAndReadKey();
}

void DosPlatform::Terminate(uint8_t exit_code) {
  VELDRIM_STAGE(0x4C);
  VELDRIM_STAGE_END();
  // DOS 1 knows no function 4Ch, so the exit code is lost on this way out.
  if (dos_1_) dos::TerminateThroughPsp();
  dos::Terminate(exit_code);
}

bool DosPlatform::GetBreakChecking() {
  VELDRIM_STAGE(0x33);
  return dos::GetBreakChecking();
}

void DosPlatform::SetBreakChecking(bool on) {
  VELDRIM_STAGE(0x33);
  dos::SetBreakChecking(on);
}

void DosPlatform::DiskReset() {
  VELDRIM_STAGE(0x0D);
  dos::DiskReset();
}

bool DosPlatform::IsOurs(const Vector& vector) {
  // The flag alone is not enough: another program part may have changed the vector since, and then
  // the getters answer with an empty vector.
  return vector.ours && dos::GetVector(vector.number) == CodeAddress(vector.entry);
}

// Installing keeps what it replaces, to be given back.
void DosPlatform::Install(Vector& vector) {
  // Only the first installation records the old pointer. Recording again while ours is in place
  // would save our own entry, and GiveBack would then restore that.
  if (!vector.ours) vector.found = dos::GetVector(vector.number);
  dos::DisableInterrupts();
  dos::SetVector(vector.number, CodeAddress(vector.entry));
  dos::EnableInterrupts();
  vector.ours = true;
}

void DosPlatform::GiveBack(Vector& vector) {
  if (!vector.ours) return;
  dos::DisableInterrupts();
  dos::SetVector(vector.number, vector.found);
  dos::EnableInterrupts();
  vector.ours = false;
}

CriticalErrorVector DosPlatform::GetCriticalErrorVector() {
  return IsOurs(critical_error_) ? critical_error_handler_ : CriticalErrorVector{};
}

void DosPlatform::SetCriticalErrorVector(CriticalErrorVector vector) {
  // Stored before Install, so that the entry finds a handler as soon as the vector leads to it.
  critical_error_handler_ = vector;
  if (vector.handler == nullptr) {
    // The reverse of the order below: the machine state goes back first, the critical-error vector
    // last.
    RestoreMachineState();
    GiveBack(critical_error_);
    return;
  }
  Install(critical_error_);
  CopyMachineState();
}

DosPlatform::Vector& DosPlatform::VectorOf(ProcessorException exception) {
  // Whatever is not a divide error is taken for an overflow.
  return exception == ProcessorException::kDivideError ? divide_error_ : overflow_;
}

ProcessorExceptionVector DosPlatform::GetProcessorExceptionVector(ProcessorException exception) {
  // An empty vector stands for a far pointer that is not ours; handing it back to the setter calls
  // GiveBack, which restores that pointer.
  return IsOurs(VectorOf(exception)) ? processor_exception_handlers_[exception]
                                     : ProcessorExceptionVector{};
}

void DosPlatform::SetProcessorExceptionVector(ProcessorException exception,
                                              ProcessorExceptionVector vector) {
  processor_exception_handlers_[exception] = vector;
  if (vector.handler == nullptr) {
    GiveBack(VectorOf(exception));
  } else {
    Install(VectorOf(exception));
  }
}

// The keyboard and timer vectors as the run found them, in the spare vectors EFh and F0h, and the
// clock tick, kept for the whole run.
void DosPlatform::CopyMachineState() {
  // Replacing one critical-error handler by another comes here a second time. Copying again would
  // record our own copies in EFh and F0h as the found values, and the originals would be lost.
  if (machine_state_copied_) return;
  found_keyboard_spare_ = dos::GetVector(kKeyboardSpareVector);
  found_timer_spare_ = dos::GetVector(kTimerSpareVector);
  found_clock_tick_ = dos::GetVector(kClockTickVector);
  // Both live vectors are read before interrupts go off, leaving only the two writes in the closed
  // stretch.
  const dos::FarPointer keyboard = dos::GetVector(kKeyboardVector);
  const dos::FarPointer timer = dos::GetVector(kTimerVector);
  dos::DisableInterrupts();
  dos::SetVector(kKeyboardSpareVector, keyboard);
  dos::SetVector(kTimerSpareVector, timer);
  dos::EnableInterrupts();
  machine_state_copied_ = true;
}

// The timer stays masked while the clock-tick and keyboard vectors change, so that no tick finds
// them half given back; the mask is then as it was.
void DosPlatform::RestoreMachineState() {
  if (!machine_state_copied_) return;
  // The keyboard vector comes back from its copy in EFh, so it must be read before that spare
  // vector gets its own old value below.
  const dos::FarPointer keyboard = dos::GetVector(kKeyboardSpareVector);
  const uint8_t mask = dos::InterruptMask();
  // Only the timer's bit is added: a mask of B8h becomes B9h here and B8h again at the end.
  dos::SetInterruptMask(mask | kTimerLine);
  dos::SetVector(kClockTickVector, found_clock_tick_);
  dos::SetVector(kKeyboardVector, keyboard);
  dos::SetVector(kKeyboardSpareVector, found_keyboard_spare_);
  dos::SetVector(kTimerSpareVector, found_timer_spare_);
  dos::SetInterruptMask(mask);
  machine_state_copied_ = false;
}

std::optional<std::string_view> DosPlatform::EnvironmentValue(std::string_view name) {
  const uint16_t environment = dos::FarWord(veldrim_psp_segment, kPspEnvironmentSegment);
  if (environment == 0) return std::nullopt;
  // NAME=value strings, each ending in a zero byte; an empty string ends the block.
  uint16_t offset = 0;
  // The bound stops the search at 32768 bytes should the block lack its closing empty string.
  while (offset < kLargestEnvironment && dos::FarByte(environment, offset) != '\0') {
    uint16_t position = offset;
    bool matches = true;
    for (char character : name) {
      if (dos::FarByte(environment, position) != static_cast<uint8_t>(character)) {
        matches = false;
        break;
      }
      ++position;
    }
    // The name must end exactly at the equals sign: PATH matches the first four bytes of PATHS=X,
    // but the next byte is S, so the search moves on. Case counts, as the bytes are compared
    // unchanged.
    if (matches && dos::FarByte(environment, position) == '=') {
      ++position;
      size_t length = 0;
      for (uint8_t byte; (byte = dos::FarByte(environment, position)) != '\0'; ++position) {
        // A value beyond 256 bytes is cut to its first 256. The view returned below points into
        // this member, so it holds only until the next variable is found.
        if (length < sizeof environment_value_) {
          environment_value_[length++] = static_cast<char>(byte);
        }
      }
      return std::string_view(environment_value_, length);
    }
    while (offset < kLargestEnvironment && dos::FarByte(environment, offset) != '\0') ++offset;
    // Steps over the zero byte to the next string; another zero there ends the loop.
    ++offset;
  }
  return std::nullopt;
}

bool DosPlatform::CoprocessorPresent() {
  return (dos::EquipmentList() & kEquipmentCoprocessor) != 0;
}

// DOS has no such function, and a run goes record by record.
DosResult<PlainMarks> DosPlatform::MarkPlainRecords(uint16_t /*list*/, uint16_t /*target*/,
                                                    uint8_t /*byte*/) {
  return DosResult<PlainMarks>::Failure(DosError::kInvalidFunction);
}

// Called only when the BIOS reports a coprocessor; these are the program's only x87 instructions.
// A coprocessor that initialises to a clear status word and the default control word passes.
bool DosPlatform::CoprocessorPassesTest() {
  // Starting values that cannot pass: if no coprocessor stores its words, the status keeps a low
  // byte of 5Ah, which is not zero. The instructions are the forms that do not wait, so an absent
  // coprocessor cannot hang the test.
  uint16_t status = 0x5A5A;
  uint16_t control = 0x5A5A;
  asm volatile(
      "fninit\n\t"
      "fnstsw %[status]\n\t"
      "fnstcw %[control]"
      : [status] "+m"(status), [control] "+m"(control)
      :
      : "memory");
  // The control word must have its six exception masks set and bit 12 clear. The bits left out may
  // differ between coprocessors: 037Fh and 03FFh both give 003Fh and pass.
  return (status & 0x00FF) == 0 && (control & 0x103F) == 0x003F;
}

void DosPlatform::DispatchCriticalError(uint8_t error_code, CriticalDevice device) const {
  // There is no test for an empty handler: the vector leads here only while one is installed. When
  // the handler returns, control goes back to the interrupt entry.
  critical_error_handler_.handler(critical_error_handler_.context, error_code, device);
}

void DosPlatform::DispatchProcessorException(ProcessorException exception) {
  const ProcessorExceptionVector& vector = processor_exception_handlers_[exception];
  // A handler that returns ends the process with exit code FFh. Terminate is virtual, so on the
  // list pass that end goes to its override.
  vector.handler(vector.context, exception);
  // The instruction that caused the exception cannot be resumed.
  Terminate(0xFF);
}

}  // namespace veldrim

// Called by the interrupt entries on the run's own stack, only while a handler is installed.
extern "C" void veldrim_dos_critical_error(uint32_t error_code, uint32_t character_device) {
  VELDRIM_STAGE_CHECK_STACK(true);
  veldrim::g_platform->DispatchCriticalError(
      static_cast<uint8_t>(error_code),
      character_device != 0 ? veldrim::CriticalDevice::kCharacter : veldrim::CriticalDevice::kDisk);
}

extern "C" [[noreturn]] void veldrim_dos_processor_exception(uint32_t vector) {
  VELDRIM_STAGE_CHECK_STACK(false);
  // The entry's number is cast without a check, so the numbers in the interrupt entries and the
  // values of ProcessorException have to agree.
  veldrim::g_platform->DispatchProcessorException(static_cast<veldrim::ProcessorException>(vector));
}
