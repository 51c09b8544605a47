#include "runtime/error_rules.h"

#include <cstddef>
#include <iterator>

#include "platform/dos_constants.h"
#include "runtime/error_numbers.h"

namespace veldrim {
namespace {

// In the tables below the run's errors go by their names alone, DOS's as Dos::kAccessDenied.
using enum RunError;
using Dos = DosError;

constexpr Rule Raise(RunError error) { return {Rule::kRaise, error}; }
// The test for a full directory; `error_under_dos2` where DOS cannot name one.
constexpr Rule DirectoryFullOr(RunError error_under_dos2) {
  return {Rule::kDirectoryFull, error_under_dos2};
}
constexpr Rule kAccessDeniedMapping{Rule::kAccessDenied};
constexpr Rule kGoOnToCreate{Rule::kCreate};

// The DOS error of the last row of each table: every one without a row of its own.
constexpr auto kAnyOtherDosError = static_cast<Dos>(0xFFFF);

struct OpenRow {
  DosError dos_error;
  Rule sequential_input;
  Rule sequential_output;
  Rule other_modes;
};

// After the open only the modes that create are left.
struct CreatedFileRow {
  DosError dos_error;
  Rule sequential_output;
  Rule other_modes;
};

// Opening a file, by the call and the file's mode: the row of the DOS error decides, else the
// last row. Out of handles is not a missing file, whatever the mode: DOS error 4 is 67 at every
// call. The sequential-output column is not reached by this program's run, which opens nothing in
// that mode.
// clang-format off
// The open (3Dh).
constexpr OpenRow kOpenRows[] = {
  // DOS error             sequential input      sequential output     random, binary, append
  {Dos::kPathNotFound,     Raise(kPathNotFound), Raise(kPathNotFound), Raise(kPathNotFound)},
  {Dos::kFileNotFound,     Raise(kFileNotFound), kGoOnToCreate,        kGoOnToCreate},
  {Dos::kAccessDenied,     kAccessDeniedMapping, kAccessDeniedMapping, kAccessDeniedMapping},
  {Dos::kTooManyOpenFiles, Raise(kTooManyFiles), Raise(kTooManyFiles), Raise(kTooManyFiles)},
  {kAnyOtherDosError,      Raise(kFileNotFound), Raise(kTooManyFiles), Raise(kPathFileAccessError)},
};

// The create (3Ch) of a missing file. DOS 2 cannot name a full directory: a refused create gives
// the mode's error there, which this program's run does not reach, since its only created file
// needs DOS 3 to be opened at all.
constexpr CreatedFileRow kCreateRows[] = {
  // DOS error             sequential output               random, binary, append
  {Dos::kAccessDenied,     DirectoryFullOr(kTooManyFiles), DirectoryFullOr(kPathFileAccessError)},
  {Dos::kFileNotFound,     Raise(kFileNotFound),           Raise(kFileNotFound)},
  {Dos::kTooManyOpenFiles, Raise(kTooManyFiles),           Raise(kTooManyFiles)},
  {kAnyOtherDosError,      Raise(kTooManyFiles),           Raise(kPathFileAccessError)},
};

// The close (3Eh) of the handle that the create gave.
constexpr CreatedFileRow kCloseCreatedRows[] = {
  // DOS error             sequential output               random, binary, append
  {kAnyOtherDosError,      kAccessDeniedMapping,           kAccessDeniedMapping},
};

// The open again (3Dh) of the file just created.
constexpr CreatedFileRow kOpenAgainRows[] = {
  // DOS error             sequential output               random, binary, append
  {Dos::kAccessDenied,     kAccessDeniedMapping,           kAccessDeniedMapping},
  {Dos::kFileNotFound,     Raise(kFileNotFound),           Raise(kFileNotFound)},
  {Dos::kTooManyOpenFiles, Raise(kTooManyFiles),           Raise(kTooManyFiles)},
  {kAnyOtherDosError,      Raise(kTooManyFiles),           Raise(kPathFileAccessError)},
};
// clang-format on

struct CallRow {
  Call call;
  Rule character_device;
  Rule disk_file;
};

// The other calls of the file layer, the reader and the writer; what DOS answers beyond the
// failure does not matter to them.
// clang-format off
constexpr CallRow kCallRows[] = {
    // call                   on a character device       on a disk file
    {Call::kRead,             Raise(kDeviceIoError),      kAccessDeniedMapping},
    {Call::kWrite,            Raise(kDeviceIoError),      kAccessDeniedMapping},
    {Call::kClose,            Raise(kDeviceIoError),      kAccessDeniedMapping},
    {Call::kShortWrite,       Raise(kDeviceIoError),      Raise(kDiskFull)},
    {Call::kMoveFilePointer,  Raise(kBadRecordNumber),    Raise(kBadRecordNumber)},
    {Call::kRawMode,          Raise(kDeviceIoError),      Raise(kDeviceIoError)},
    {Call::kCurrentDirectory, Raise(kDeviceUnavailable),  Raise(kDeviceUnavailable)},
};
// clang-format on

// In the order of Call, by which it is looked up.
constexpr bool InCallOrder() {
  for (size_t index = 0; index < std::size(kCallRows); ++index) {
    if (static_cast<size_t>(kCallRows[index].call) != index) return false;
  }
  return true;
}
static_assert(InCallOrder() &&
              std::size(kCallRows) == static_cast<size_t>(Call::kCurrentDirectory) + 1);

constexpr uint8_t kAnyOtherCriticalCode = 0xFF;

struct CriticalRow {
  uint8_t error_code;
  RunError disk;
  RunError character_device;
};

// The critical-error path: a sharing failure comes before every row; then the row of the code
// decides, else the last row.
// clang-format off
constexpr CriticalRow kCriticalRows[] = {
    // critical error code    disk                character device
    {kCriticalWriteProtected, kPermissionDenied,  kPermissionDenied},
    {kCriticalUnknownUnit,    kDeviceUnavailable, kDeviceUnavailable},
    {kCriticalNotReady,       kDiskNotReady,      kDeviceTimeout},
    {kCriticalUnknownMedium,  kDiskMediaError,    kDeviceIoError},
    {kCriticalOutOfPaper,     kOutOfPaper,        kOutOfPaper},
    {kCriticalWriteFault,     kDeviceFault,       kDeviceFault},
    {kAnyOtherCriticalCode,   kDeviceIoError,     kDeviceIoError},
};
// clang-format on

// A file in sequential input is never created: the rules of the calls after the open have no
// column for it.
constexpr bool ListIsNeverCreated() {
  for (const OpenRow& row : kOpenRows) {
    if (row.sequential_input.kind == Rule::kCreate) return false;
  }
  return true;
}
static_assert(ListIsNeverCreated());

template <typename Row, size_t kCount>
constexpr bool EndsWithAnyOtherDosError(const Row (&rows)[kCount]) {
  return rows[kCount - 1].dos_error == kAnyOtherDosError;
}
static_assert(EndsWithAnyOtherDosError(kOpenRows) && EndsWithAnyOtherDosError(kCreateRows) &&
              EndsWithAnyOtherDosError(kCloseCreatedRows) &&
              EndsWithAnyOtherDosError(kOpenAgainRows));
static_assert(kCriticalRows[std::size(kCriticalRows) - 1].error_code == kAnyOtherCriticalCode);

// The row that names the DOS error, else the last one.
template <typename Row, size_t kCount>
constexpr const Row& RowFor(const Row (&rows)[kCount], DosError dos_error) {
  for (const Row& row : rows) {
    if (row.dos_error == dos_error) return row;
  }
  return rows[kCount - 1];
}

// REQUIRES: the call is not the open.
const CreatedFileRow& CreatedFileRowFor(OpenCall call, DosError dos_error) {
  if (call == OpenCall::kCreate) return RowFor(kCreateRows, dos_error);
  if (call == OpenCall::kCloseCreated) return RowFor(kCloseCreatedRows, dos_error);
  return RowFor(kOpenAgainRows, dos_error);
}

const CriticalRow& CriticalRowFor(uint8_t error_code) {
  for (const CriticalRow& row : kCriticalRows) {
    if (row.error_code == error_code) return row;
  }
  return kCriticalRows[std::size(kCriticalRows) - 1];
}

constexpr bool IsSharingFailure(ExtendedError extended) {
  return extended &&
         (*extended == DosError::kSharingViolation || *extended == DosError::kLockViolation);
}

}  // namespace

bool HasExtendedError(DosVersion version) { return version.major >= 3; }

ExtendedError AskExtendedError(RunTime& run_time) {
  if (!HasExtendedError(run_time.version)) return std::nullopt;
  return run_time.dos.GetExtendedError();
}

bool LooksAtExtendedError(Rule rule) {
  return rule.kind == Rule::kAccessDenied || rule.kind == Rule::kDirectoryFull;
}

RunError ErrorOf(Rule rule, ExtendedError extended) {
  switch (rule.kind) {
    case Rule::kAccessDenied:
      return IsSharingFailure(extended) ? kPermissionDenied : kPathFileAccessError;
    case Rule::kDirectoryFull:
      if (!extended) return rule.error;
      return *extended == DosError::kCannotMakeEntry ? kTooManyFiles : kPathFileAccessError;
    case Rule::kRaise:
    case Rule::kCreate:
      break;
  }
  return rule.error;
}

RunError ErrorOf(RunTime& run_time, Rule rule) {
  return ErrorOf(rule, LooksAtExtendedError(rule) ? AskExtendedError(run_time) : std::nullopt);
}

Rule OpenRuleFor(OpenCall call, OpenKind kind, DosError dos_error) {
  if (call == OpenCall::kOpen) {
    const OpenRow& row = RowFor(kOpenRows, dos_error);
    switch (kind) {
      case OpenKind::kSequentialInput:
        return row.sequential_input;
      case OpenKind::kSequentialOutput:
        return row.sequential_output;
      case OpenKind::kOtherModes:
        break;
    }
    return row.other_modes;
  }
  const CreatedFileRow& row = CreatedFileRowFor(call, dos_error);
  return kind == OpenKind::kSequentialOutput ? row.sequential_output : row.other_modes;
}

Rule CallRuleFor(Call call, bool character_device) {
  const CallRow& row = kCallRows[static_cast<size_t>(call)];
  return character_device ? row.character_device : row.disk_file;
}

RunError CriticalErrorNumber(uint8_t error_code, CriticalDevice device, ExtendedError extended) {
  if (IsSharingFailure(extended)) return kPermissionDenied;
  const CriticalRow& row = CriticalRowFor(error_code);
  return device == CriticalDevice::kDisk ? row.disk : row.character_device;
}

}  // namespace veldrim
