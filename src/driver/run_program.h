#pragma once

#include "runtime/dos_services.h"

namespace veldrim {

// The whole program on a platform: start-up, the patch run and its end. Every run ends in the
// platform's terminate, so this never returns.
[[noreturn]] void RunProgram(DosServices& dos);

}  // namespace veldrim
