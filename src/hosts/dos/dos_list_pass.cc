#include "hosts/dos/dos_list_pass.h"

#include <type_traits>

#include "platform/dos_service_list.h"

namespace veldrim {
namespace {

// The DOS handle numbers stop below it.
constexpr uint16_t kUnopenedHandle = 0xFFFF;
// The list is read through in pieces of this many bytes, on the stack of the pass's run.
constexpr size_t kScanPiece = 128;

// The count of bytes read into `piece`; 0 at the end and when the read fails.
[[gnu::noinline]] uint16_t ReadPiece(uint16_t handle, uint8_t (&piece)[kScanPiece]) {
  const dos::Return read = dos::Read(handle, piece, sizeof piece);
  return read.carry ? 0 : read.ax;
}

// Whether the disk file on `handle` holds a joining byte; when it does, the file pointer is back
// at the start. It reads the file by DOS calls of its own, which the run does not see.
bool HoldsJoiningByte(uint16_t handle) {
  uint16_t information = 0;
  // A device is read once, by the run.
  if (dos::GetDeviceInformation(handle, information).carry ||
      (information & kDeviceCharacter) != 0) {
    return false;
  }
  uint8_t piece[kScanPiece];
  uint8_t previous = 0;
  while (const uint16_t count = ReadPiece(handle, piece)) {
    for (uint16_t index = 0; index < count; ++index) {
      const uint8_t byte = piece[index];
      if (byte == '\t' || byte == '\0' || (byte == '\n' && previous != '\r')) {
        uint32_t position = 0;
        return !dos::MoveFilePointer(handle, 0, 0, position).carry;
      }
      previous = byte;
    }
  }
  return false;
}

}  // namespace

// The run opens the list first, then the target.
DosResult<uint16_t> DosListPass::OpenHandle(std::string_view path, uint8_t access) {
  if (list_opened_) return DosResult<uint16_t>::Success(kUnopenedHandle);
  list_opened_ = true;
  const DosResult<uint16_t> opened = DosPlatform::OpenHandle(path, access);
  if (opened.failed() || HoldsJoiningByte(opened.value)) return opened;
  dos::Close(opened.value);
  return DosResult<uint16_t>::Failure(DosError::kFileNotFound);
}

DosResult<uint16_t> DosListPass::CreateHandle(std::string_view /*path*/, uint16_t /*attributes*/) {
  return DosResult<uint16_t>::Success(kUnopenedHandle);
}

// A close that fails changes nothing of what the pass learns.
DosResult<> DosListPass::CloseHandle(uint16_t handle) {
  if (handle != kUnopenedHandle) dos::Close(handle);
  return DosResult<>::Success();
}

DosResult<uint16_t> DosListPass::WriteHandle(uint16_t /*handle*/, std::span<const uint8_t> bytes) {
  return DosResult<uint16_t>::Success(static_cast<uint16_t>(bytes.size()));
}

// Only the marks move a file pointer, and only the target's.
DosResult<uint32_t> DosListPass::MoveFilePointer(uint16_t /*handle*/, uint32_t offset) {
  return DosResult<uint32_t>::Success(offset);
}

DosResult<uint16_t> DosListPass::GetDeviceInformation(uint16_t handle) {
  if (handle == kUnopenedHandle) return DosResult<uint16_t>::Success(kDriveC);
  return DosPlatform::GetDeviceInformation(handle);
}

// The list that reaches the run here is a disk file, whose mode is its own.
DosResult<> DosListPass::SetDeviceInformation(uint16_t /*handle*/, uint16_t /*information*/) {
  return DosResult<>::Success();
}

void DosListPass::DirectConsoleOutput(uint8_t /*character*/) {}

void DosListPass::FlushAndReadKey() {}

// The pass reads the list record by record, for the field that it looks for.
DosResult<PlainMarks> DosListPass::MarkPlainRecords(uint16_t /*list*/, uint16_t /*target*/,
                                                    uint8_t /*byte*/) {
  return DosResult<PlainMarks>::Failure(DosError::kInvalidFunction);
}

// Back to the pass, past every frame of the run: none holds anything with a destructor that
// matters.
void DosListPass::Terminate(uint8_t /*exit_code*/) { __builtin_longjmp(return_point, 1); }

// Every service that may write is the pass's own: one added to the list fails to compile here
// until the pass takes it.
#define VELDRIM_PASS_TAKES(name, effect, result, member, parameters, arguments)            \
  static_assert(                                                                           \
      ServiceEffect::effect != ServiceEffect::kWrites ||                                   \
          !std::is_same_v<decltype(&DosListPass::member), decltype(&DosPlatform::member)>, \
      name " may write, and the pass leaves it to DOS");
VELDRIM_DOS_SERVICES(VELDRIM_PASS_TAKES, VELDRIM_PASS_TAKES)
#undef VELDRIM_PASS_TAKES

}  // namespace veldrim
