// VELDRIM.EXE: the run on real DOS. Entered from the start-up code (crt0.S) with the data
// segment, the stack and .bss set up.

#include <new>

#include "driver/run_program.h"
#include "hosts/dos/dos_platform.h"
#include "hosts/dos/staging_hooks.h"

namespace {

// The platform lives in .bss, built in place: no static constructor runs before main, and no
// destructor is registered (the run never returns from here).
alignas(veldrim::DosPlatform) unsigned char g_platform_storage[sizeof(veldrim::DosPlatform)];

}  // namespace

extern "C" int main() {
  auto& dos = *new (g_platform_storage) veldrim::DosPlatform();
  VELDRIM_STAGE_START(dos);
  veldrim::RunProgram(dos);
}
