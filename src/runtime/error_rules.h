#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos_services.h"
#include "runtime/error_numbers.h"
#include "runtime/run_time.h"

// How a failed DOS call becomes the run's error number, by the role of the call: every rule in
// one place. The callers hand over what DOS answered and raise what they are given.
namespace veldrim {

// What DOS names in its extended error (59h); nullopt under DOS 2, which has none to ask for.
using ExtendedError = std::optional<DosError>;

bool HasExtendedError(DosVersion version);

// The extended error of the call that just failed, asked of DOS only where DOS has one.
ExtendedError AskExtendedError(RunTime& run_time);

// What a rule says.
struct Rule {
  enum Kind : uint8_t {
    kRaise,  // raise `error`
    // The access-denied mapping: 70 when the extended error is a sharing or lock violation,
    // else 75.
    kAccessDenied,
    // DOS 3 and later: 67 when the extended error says the directory cannot take another entry,
    // else 75. DOS 2: `error`.
    kDirectoryFull,
    kCreate,  // the file is missing and its mode creates it: go on to the create
  };
  Kind kind = kRaise;
  RunError error = RunError::kNone;
};

bool LooksAtExtendedError(Rule rule);

// `extended` is what DOS named, asked for only when the rule looks at it.
// REQUIRES: the rule is not kCreate.
RunError ErrorOf(Rule rule, ExtendedError extended);

// The same, asking DOS for its extended error only when the rule looks at it.
// REQUIRES: the rule is not kCreate.
RunError ErrorOf(RunTime& run_time, Rule rule);

// Opening a file: the open, and for a missing file the create, the close of the handle that the
// create gives and the open again.
enum class OpenCall : uint8_t { kOpen, kCreate, kCloseCreated, kOpenAgain };

// The file modes, as far as their rules differ.
enum class OpenKind : uint8_t {
  kSequentialInput,
  kSequentialOutput,
  kOtherModes,  // random, binary, append
};

// REQUIRES: the kind is not kSequentialInput unless the call is the open: such a file is never
// created.
Rule OpenRuleFor(OpenCall call, OpenKind kind, DosError dos_error);

// REQUIRES: the call is not the open, whose rules may go on to the create.
inline RunError OpenError(RunTime& run_time, OpenCall call, OpenKind kind, DosError dos_error) {
  return ErrorOf(run_time, OpenRuleFor(call, kind, dos_error));
}

// The other calls of the file layer, the reader and the writer, outside the critical-error path.
enum class Call : uint8_t {
  kRead,
  kWrite,
  kClose,
  kShortWrite,  // DOS took fewer bytes than asked for
  kMoveFilePointer,
  kRawMode,           // a character device just opened is switched to raw mode
  kCurrentDirectory,  // the directory that a name is qualified against
};

// What DOS answers does not matter to these rules beyond the failure itself.
Rule CallRuleFor(Call call, bool character_device);

inline RunError CallError(RunTime& run_time, Call call, bool character_device) {
  return ErrorOf(run_time, CallRuleFor(call, character_device));
}

// The critical-error path: `extended` is what DOS named after the failure.
RunError CriticalErrorNumber(uint8_t error_code, CriticalDevice device, ExtendedError extended);

}  // namespace veldrim
