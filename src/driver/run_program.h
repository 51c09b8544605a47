#pragma once

#include "platform/dos_services.h"
#include "runtime/run_observer.h"

namespace veldrim {

// The whole program on a platform: start-up, the patch run and its end, told to `observer` when
// there is one. Every run ends in the platform's terminate, so this never returns.
[[noreturn]] void RunProgram(DosServices& dos, RunObserver* observer = nullptr);

}  // namespace veldrim
