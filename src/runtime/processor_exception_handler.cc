#include "runtime/processor_exception_handler.h"

#include "runtime/error_numbers.h"
#include "runtime/raise_error.h"

namespace veldrim {
namespace {

// The program's code executes no INTO, so an overflow trap can only come from below it: it is
// reported as the overflow it signals.
void RaiseForException(void* context, ProcessorException exception) {
  RaiseError(*static_cast<RunTime*>(context), exception == ProcessorException::kDivideError
                                                  ? RunError::kDivisionByZero
                                                  : RunError::kOverflow);
}

}  // namespace

ProcessorExceptionVector ProcessorExceptionHandler(RunTime& run_time) {
  return {&RaiseForException, &run_time};
}

}  // namespace veldrim
