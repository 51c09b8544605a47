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

uint16_t BufferSize(int16_t record_length, uint8_t file_mode) {
  if (file_mode == kModeBinary) return 1;
  if (record_length != kNoRecordLength) return static_cast<uint16_t>(record_length);
  return file_mode == kModeRandom ? kRandomBufferSize : kSequentialBufferSize;
}

uint8_t AccessCode(ModeWord mode) {
  if (mode.access() == kModeAccessRead || mode.file_mode() == kModeSequentialInput) {
    return kAccessCodeRead;
  }
  if (mode.access() == kModeAccessWrite || mode.file_mode() == kModeSequentialOutput) {
    return kAccessCodeWrite;
  }
  return kAccessCodeReadWrite;
}

DosResult<uint16_t> OpenHandle(DosServices& dos, const QualifiedPath& path, ModeWord mode,
                               uint8_t access_code) {
  return dos.OpenHandle(path.view(), access_code | mode.sharing_bits());
}

// The DOS open of a file that may exist. A random or binary file without an access that is
// denied its access code tries the lower ones in turn.
DosResult<uint16_t> OpenExisting(DosServices& dos, const QualifiedPath& path, ModeWord mode) {
  uint8_t access_code = AccessCode(mode);
  DosResult<uint16_t> opened = OpenHandle(dos, path, mode, access_code);
  const uint8_t file_mode = mode.file_mode();
  if (mode.access() != kModeAccessNotGiven ||
      (file_mode != kModeRandom && file_mode != kModeBinary)) {
    return opened;
  }
  // Not reached by this program's run, whose binary file names its access; kept so that every
  // mode that OpenFile accepts opens whole, none half-way.
  while (opened.error == DosError::kAccessDenied && access_code > kAccessCodeRead) {
    --access_code;
    opened = OpenHandle(dos, path, mode, access_code);
  }
  return opened;
}

}  // namespace

void FileTable::OpenFile(std::string_view name, int16_t file_number, int16_t record_length,
                         ModeWord mode) {
  const uint8_t file_mode = mode.file_mode();
  QualifiedPath path;
  CheckOpenArguments(name, file_number, record_length, mode, path);
  const uint16_t buffer_size = BufferSize(record_length, file_mode);
  if (file_mode == kModeSequentialOutput || file_mode == kModeAppend) RefuseSecondOutput(path);
  bool created = false;
  const uint16_t handle = OpenOrCreate(path, mode, created);
  FileEntry& entry = AddEntry(file_number, file_mode, handle, buffer_size, path);
  if (created) entry.flags |= kFlagCreated;
  SetUpCharacterDevice(entry);
  current_file_ = nullptr;
}

// Everything that is refused before DOS is asked to open, in the order of the checks; the name is
// qualified on the way.
void FileTable::CheckOpenArguments(std::string_view name, int16_t file_number,
                                   int16_t record_length, ModeWord mode, QualifiedPath& path) {
  if ((mode.value >> 8) != 0 && run_time_.version.major < 3) {
    RaiseError(run_time_, RunError::kAdvancedFeatureUnavailable);
  }
  if (name.empty()) RaiseError(run_time_, RunError::kBadFileNameOrNumber);
  const bool names_device = NamesDevice(name);
  if (!names_device) {
    if (const RunError error = QualifyPath(run_time_.dos, name, path); error != RunError::kNone) {
      RaiseError(run_time_, error);
    }
  }
  if (file_number < 1 || file_number > 255) RaiseError(run_time_, RunError::kBadFileNameOrNumber);
  if (FindOpenFile(file_number) != nullptr) RaiseError(run_time_, RunError::kFileAlreadyOpen);
  if (record_length != kNoRecordLength && record_length < 1) {
    RaiseError(run_time_, RunError::kIllegalFunctionCall);
  }
  if (names_device) RaiseError(run_time_, RunError::kDeviceUnavailable);
}

// Output through two entries at once would interleave their buffers in one file.
// Not reached by this program's run, which opens no file for sequential output or append; kept
// with the modes that OpenFile accepts, and reached by the tests that open a file for output.
void FileTable::RefuseSecondOutput(const QualifiedPath& path) {
  for (FileEntry* entry = first_.get(); entry != nullptr; entry = entry->next.get()) {
    if (entry->qualified_path.view() == path.view()) {
      RaiseError(run_time_, RunError::kFileAlreadyOpen);
    }
  }
}

// The DOS open; for a missing file that the mode creates, the create, the close of its handle and
// the open again, which never truncates an existing file.
uint16_t FileTable::OpenOrCreate(const QualifiedPath& path, ModeWord mode, bool& was_created) {
  DosServices& dos = run_time_.dos;
  const OpenKind kind = OpenKindOf(mode.file_mode());
  const DosResult<uint16_t> opened = OpenExisting(dos, path, mode);
  if (!opened.failed()) return opened.value;
  const Rule rule = OpenRuleFor(OpenCall::kOpen, kind, opened.error);
  if (rule.kind != Rule::kCreate) RaiseError(run_time_, ErrorOf(run_time_, rule));

  const DosResult<uint16_t> created = dos.CreateHandle(path.view(), kNormalAttributes);
  if (created.failed()) {
    RaiseError(run_time_, OpenError(run_time_, OpenCall::kCreate, kind, created.error));
  }
  CloseCreatedHandle(created.value, kind);
  was_created = true;
  const DosResult<uint16_t> opened_again = OpenHandle(dos, path, mode, AccessCode(mode));
  if (opened_again.failed()) {
    RaiseError(run_time_, OpenError(run_time_, OpenCall::kOpenAgain, kind, opened_again.error));
  }
  return opened_again.value;
}

void FileTable::CloseCreatedHandle(uint16_t handle, OpenKind kind) {
  DosServices& dos = run_time_.dos;
  DosResult<> closed;
  {
    const CriticalErrorHandler::CreatedHandleClose guard(critical_error_handler_, handle);
    closed = dos.CloseHandle(handle);
  }
  if (!closed.failed()) return;
  const RunError error = OpenError(run_time_, OpenCall::kCloseCreated, kind, closed.error);
  // As for any refused close, the handle is closed once more, its result ignored.
  static_cast<void>(dos.CloseHandle(handle));
  RaiseError(run_time_, error);
}

// The new entry goes last, in the order of opening.
FileEntry& FileTable::AddEntry(int16_t file_number, uint8_t file_mode, uint16_t handle,
                               uint16_t buffer_size, const QualifiedPath& path) {
  std::unique_ptr<FileEntry> made(new (std::nothrow) FileEntry);
  // Beyond the record length, room for the 0 after the data and for reading a word (FileEntry).
  if (made) made->buffer.reset(new (std::nothrow) uint8_t[buffer_size + kBufferSlack]());
  if (!made || !made->buffer) {
    // The error to report is the lack of memory, whatever the close answers.
    static_cast<void>(run_time_.dos.CloseHandle(handle));
    RaiseError(run_time_, RunError::kOutOfMemory);
  }
  made->file_number = static_cast<uint8_t>(file_number);
  made->mode = file_mode;
  made->handle = handle;
  made->record_length = buffer_size;
  made->qualified_path = path;
  made->flags = kFlagDataMayFollow;
  std::unique_ptr<FileEntry>* link = &first_;
  while (*link) link = &(*link)->next;
  *link = std::move(made);
  return **link;
}

// A name that DOS resolves to a character device: its flags, raw mode, and in the sequential
// modes one byte per transfer. A disk file needs nothing more.
void FileTable::SetUpCharacterDevice(FileEntry& entry) {
  DosServices& dos = run_time_.dos;
  const uint16_t handle = entry.handle;
  // The carry is not looked at: a refused request reads as a disk file.
  const uint16_t information = dos.GetDeviceInformation(handle).value;
  if ((information & kDeviceCharacter) == 0) return;
  entry.flags |= static_cast<uint8_t>(
      information & (kDeviceCharacter | kDeviceConsoleInput | kDeviceConsoleOutput));
  const uint16_t raw = (information | kDeviceRawMode) & 0x00FF;
  if (dos.SetDeviceInformation(handle, raw).failed()) {
    Release(entry);
    // The error to report is the device's, whatever the close answers.
    static_cast<void>(dos.CloseHandle(handle));
    RaiseError(run_time_, CallError(run_time_, Call::kRawMode, true));
  }
  if (!IsSequential(entry.mode)) return;
  entry.record_length = 1;
  // Not reached by this program's run, which opens no file for append; kept so that every mode
  // that OpenFile accepts opens whole, none half-way.
  if (entry.mode == kModeAppend) entry.mode = kModeSequentialOutput;
}

}  // namespace veldrim
