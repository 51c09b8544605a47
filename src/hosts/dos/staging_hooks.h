#pragma once

// The hooks of the fault-staging test build VDSTAGE.EXE (VELDRIM_DOS_FAULT_STAGING), whose code
// lies with its tests in tests/dos/fault_staging.cc: at start-up, before each DOS call, in the
// interrupt handlers and at the end. VELDRIM.EXE, the program, is built without any of this, and
// there each hook is nothing.

#ifdef VELDRIM_DOS_FAULT_STAGING

#include <cstdint>

namespace veldrim {
class DosPlatform;
namespace staging {
void Start(DosPlatform& dos);
void BeforeCall(uint8_t function);
// Called by the interrupt handlers' C++ side: reports a handler that is not on the run's stack
// (for a critical error: below the frame recorded before the int 21h).
void CheckOnRunStack(bool below_frame);
void End();
}  // namespace staging
}  // namespace veldrim

#define VELDRIM_STAGE_START(dos) ::veldrim::staging::Start(dos)
#define VELDRIM_STAGE(function) ::veldrim::staging::BeforeCall(function)
#define VELDRIM_STAGE_CHECK_STACK(below_frame) ::veldrim::staging::CheckOnRunStack(below_frame)
#define VELDRIM_STAGE_END() ::veldrim::staging::End()

#else

#define VELDRIM_STAGE_START(dos) static_cast<void>(0)
#define VELDRIM_STAGE(function) static_cast<void>(0)
#define VELDRIM_STAGE_CHECK_STACK(below_frame) static_cast<void>(0)
#define VELDRIM_STAGE_END() static_cast<void>(0)

#endif
