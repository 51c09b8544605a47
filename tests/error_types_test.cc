// The DOS error codes and the run's error numbers are types of their own: the compiler refuses
// the one where the other belongs, and a bare number for either. These checks fail the build, not
// a test run.
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "files/qualify_path.h"
#include "hosts/hosted/dos_outcome.h"
#include "input/convert_numeric_field.h"
#include "platform/dos_services.h"
#include "runtime/error_numbers.h"
#include "runtime/error_rules.h"
#include "runtime/raise_error.h"
#include "runtime/terminate_run.h"

namespace veldrim {
namespace {

// Neither becomes the other, nor a number, nor a number either of them.
static_assert(!std::is_convertible_v<DosError, RunError>);
static_assert(!std::is_convertible_v<RunError, DosError>);
static_assert(!std::is_convertible_v<DosError, uint16_t>);
static_assert(!std::is_convertible_v<RunError, uint16_t>);
static_assert(!std::is_convertible_v<uint16_t, DosError>);
static_assert(!std::is_convertible_v<uint16_t, RunError>);

// What a DOS call answers, and what a host makes of its own failures, is a DosError.
static_assert(std::is_same_v<decltype(DosResult<>{}.error), DosError>);
static_assert(!std::is_invocable_v<decltype(&DosResult<>::Failure), RunError>);
static_assert(std::is_same_v<decltype(std::declval<DosServices&>().GetExtendedError()), DosError>);
static_assert(std::is_same_v<ExtendedError::value_type, DosError>);
static_assert(std::is_same_v<decltype(DosOutcome{}.error), DosError>);
static_assert(std::is_same_v<decltype(DosOutcome{}.extended), DosError>);

// What the run raises, reports and ends with is a RunError; the rules turn the one into the other.
static_assert(std::is_invocable_v<decltype(&RaiseError), RunTime&, RunError>);
static_assert(!std::is_invocable_v<decltype(&RaiseError), RunTime&, DosError>);
static_assert(!std::is_invocable_v<decltype(&ExitCodeForError), DosError>);
static_assert(!std::is_invocable_v<decltype(&OpenRuleFor), OpenCall, OpenKind, RunError>);
static_assert(std::is_same_v<decltype(ErrorOf(Rule{}, ExtendedError{})), RunError>);
static_assert(std::is_same_v<decltype(Rule{}.error), RunError>);
static_assert(std::is_same_v<decltype(ConversionResult{}.error), RunError>);
static_assert(std::is_same_v<decltype(QualifyPath(std::declval<DosServices&>(), std::string_view(),
                                                  std::declval<QualifiedPath&>())),
                             RunError>);

// The codes stay those that DOS and the report number them by, in a word each; a start-up error
// keeps its message class in the high byte.
static_assert(sizeof(DosError) == 2 && sizeof(RunError) == 2);
static_assert(CodeOf(DosError::kAccessDenied) == 5 && CodeOf(DosError::kInvalidAccess) == 0x0C);
static_assert(CodeOf(CriticalExtendedError(kCriticalGeneralFailure)) ==
              CodeOf(DosError::kGeneralFailure));
static_assert(CodeOf(RunError::kFileNotFound) == 53 && CodeOf(RunError::kPathNotFound) == 76);
static_assert(IsStartupError(RunError::kRequiresDos210) &&
              CodeOf(RunError::kRequiresDos210) >> 8 == kStartupErrorClass);
static_assert(!IsStartupError(RunError::kPathNotFound));

}  // namespace
}  // namespace veldrim
