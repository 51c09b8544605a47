#include <array>
#include <new>

#include "files/file_table.h"
#include "files/qualify_path.h"
#include "runtime/error_numbers.h"
#include "runtime/error_rules.h"
#include "runtime/raise_error.h"

namespace veldrim {
namespace {

constexpr uint16_t kSequentialBufferSize = 512;
constexpr uint16_t kRandomBufferSize = 128;
constexpr uint16_t kNormalAttributes = 0;

// "KYBD:", "SCRN:" and the like name devices of their own, which cannot be opened as files.
bool NamesDevice(std::string_view name) {
  constexpr std::array<std::string_view, 9> kDeviceNames = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                            "LPT1", "LPT2", "LPT3", "PIPE"};
  if (name.size() < 5 || name[4] != ':') return false;
  char prefix[4];
  for (int index = 0; index < 4; ++index) {
    const char character = name[index];
    prefix[index] =
        character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
  }
  for (std::string_view device : kDeviceNames) {
    if (device == std::string_view(prefix, 4)) return true;
  }
  return false;
}

bool IsSequential(uint8_t file_mode) {
  return file_mode == kModeSequentialInput || file_mode == kModeSequentialOutput ||
         file_mode == kModeAppend;
}

OpenKind OpenKindOf(uint8_t file_mode) {
  if (file_mode == kModeSequentialInput) return OpenKind::kSequentialInput;
  if (file_mode == kModeSequentialOutput) return OpenKind::kSequentialOutput;
  return OpenKind::kOtherModes;
}

uint8_t AccessCode(ModeWord mode) {
  if (mode.access() == kAccessRead || mode.file_mode() == kModeSequentialInput) {
    return kAccessCodeRead;
  }
  if (mode.access() == kAccessWrite || mode.file_mode() == kModeSequentialOutput) {
    return kAccessCodeWrite;
  }
  return kAccessCodeReadWrite;
}

}  // namespace

// DOS open, and for a missing file that the mode may create, create, close and open again.
uint16_t FileTable::OpenOrCreate(const QualifiedPath& path, ModeWord mode, uint8_t access_code) {
  DosServices& dos = run_time_.dos;
  const uint8_t file_mode = mode.file_mode();
  const OpenKind kind = OpenKindOf(file_mode);

  DosResult<uint16_t> opened = dos.OpenHandle(path.view(), access_code | mode.sharing_bits());
  // Not reached by this program's run, whose binary file names its access.
  if (opened.error == kDosAccessDenied && mode.access() == kAccessNotGiven &&
      (file_mode == kModeRandom || file_mode == kModeBinary)) {
    for (uint8_t lower = access_code;
         lower > kAccessCodeRead && opened.error == kDosAccessDenied;) {
      --lower;
      opened = dos.OpenHandle(path.view(), lower | mode.sharing_bits());
    }
  }
  if (!opened.failed()) return opened.value;
  const Rule rule = OpenRuleFor(OpenCall::kOpen, kind, opened.error);
  if (rule.kind != Rule::kCreate) RaiseError(run_time_, ErrorOf(run_time_, rule));

  const DosResult<uint16_t> created = dos.CreateHandle(path.view(), kNormalAttributes);
  if (created.failed()) {
    RaiseError(run_time_, OpenError(run_time_, OpenCall::kCreate, kind, created.error));
  }

  DosResult<> closed;
  {
    const CriticalErrorHandler::CreatedHandleClose guard(critical_error_handler_, created.value);
    closed = dos.CloseHandle(created.value);
  }
  if (closed.failed()) {
    const uint16_t error = OpenError(run_time_, OpenCall::kCloseCreated, kind, closed.error);
    // As for any refused close, the handle is closed once more, its result ignored.
    static_cast<void>(dos.CloseHandle(created.value));
    RaiseError(run_time_, error);
  }

  opened = dos.OpenHandle(path.view(), access_code | mode.sharing_bits());
  if (opened.failed()) {
    RaiseError(run_time_, OpenError(run_time_, OpenCall::kOpenAgain, kind, opened.error));
  }
  return opened.value;
}

void FileTable::OpenFile(std::string_view name, int16_t file_number, int16_t record_length,
                         ModeWord mode) {
  DosServices& dos = run_time_.dos;
  const uint8_t file_mode = mode.file_mode();

  if ((mode.value >> 8) != 0 && run_time_.version.major < 3) {
    RaiseError(run_time_, kAdvancedFeatureUnavailable);
  }
  if (name.empty()) RaiseError(run_time_, kBadFileNameOrNumber);
  const bool names_device = NamesDevice(name);
  QualifiedPath path;
  if (!names_device) {
    if (const uint16_t error = QualifyPath(dos, name, path); error != 0)
      RaiseError(run_time_, error);
  }
  if (file_number < 1 || file_number > 255) RaiseError(run_time_, kBadFileNameOrNumber);
  if (FindOpenFile(file_number) != nullptr) RaiseError(run_time_, kFileAlreadyOpen);
  if (record_length != kNoRecordLength && record_length < 1)
    RaiseError(run_time_, kIllegalFunctionCall);
  if (names_device) RaiseError(run_time_, kDeviceUnavailable);

  uint16_t buffer_size = static_cast<uint16_t>(record_length);
  if (record_length == kNoRecordLength) {
    buffer_size = file_mode == kModeRandom ? kRandomBufferSize : kSequentialBufferSize;
  }
  if (file_mode == kModeBinary) buffer_size = 1;

  // Output through two entries at once would interleave their buffers in one file.
  // Not reached by this program's run, which opens no file for sequential output or append.
  if (file_mode == kModeSequentialOutput || file_mode == kModeAppend) {
    for (FileEntry* entry = first_.get(); entry != nullptr; entry = entry->next.get()) {
      if (entry->qualified_path.view() == path.view()) RaiseError(run_time_, kFileAlreadyOpen);
    }
  }

  const uint16_t handle = OpenOrCreate(path, mode, AccessCode(mode));

  std::unique_ptr<FileEntry> made(new (std::nothrow) FileEntry);
  if (made) made->buffer.reset(new (std::nothrow) uint8_t[buffer_size]);
  if (!made || !made->buffer) {
    // The error to report is the lack of memory, whatever the close answers.
    static_cast<void>(dos.CloseHandle(handle));
    RaiseError(run_time_, kOutOfMemory);
  }
  FileEntry& entry = *made;
  entry.file_number = static_cast<uint8_t>(file_number);
  entry.mode = file_mode;
  entry.handle = handle;
  entry.record_length = buffer_size;
  entry.qualified_path = path;
  entry.flags = kFlagDataMayFollow;
  std::unique_ptr<FileEntry>* link = &first_;
  while (*link) link = &(*link)->next;
  *link = std::move(made);

  const uint16_t information = dos.GetDeviceInformation(handle).value;
  if ((information & kDeviceCharacter) != 0) {
    entry.flags |= static_cast<uint8_t>(
        information & (kDeviceCharacter | kDeviceConsoleInput | kDeviceConsoleOutput));
    const uint16_t raw = (information | kDeviceRawMode) & 0x00FF;
    if (dos.SetDeviceInformation(handle, raw).failed()) {
      Release(entry);
      // The error to report is the device's, whatever the close answers.
      static_cast<void>(dos.CloseHandle(handle));
      RaiseError(run_time_, CallError(run_time_, Call::kRawMode, true));
    }
    if (IsSequential(file_mode)) {
      entry.record_length = 1;
      // Not reached by this program's run, which opens no file for append.
      if (file_mode == kModeAppend) entry.mode = kModeSequentialOutput;
    }
  }
  current_file_ = nullptr;
}

}  // namespace veldrim
