#pragma once

// Fault staging for the DOSBox tests of the DOS build. DOSBox never raises a critical error, so a
// test build (VELDRIM_DOS_FAULT_STAGING) can issue one itself: before a chosen DOS call it enters
// the interrupt 24h vector exactly as DOS does, from a stack in another segment, with the error
// code, the device kind and a device header of its choosing. It can also execute a real divide
// error or INTO trap there, and print the machine state that start-up finds or that the run
// keeps. The staged faults come from the environment variable VDFAULT. This is a test build only:
// VELDRIM.EXE, the program, is built without any of this.
//
// VDFAULT holds items separated by spaces:
//   CFF.N.EE.K   before the Nth call of DOS function FF (hex; 44 for 4400h/4401h, 33 for
//                3300h/3301h), enter int 24h with error code EE (hex) and kind K: D a disk, C a
//                character device, F a block device reported as "not a disk error" (AH bit 7)
//   DFF.N        before that call, divide by zero
//   OFF.N        before that call, execute INTO with the overflow flag set
//   WFF.N        before that call, print what V prints, as "W ..." (W4C.1: just before the run
//                ends, when it has given back all it changed; DOS itself puts back vector 24h
//                after the end, so only there can the run's own restoring be seen)
//   B1, B0       at start-up, switch break checking on or off (as BREAK ON and OFF would)
//   V            at start-up, print the vectors 00h, 04h, 24h, 08h, 09h, 1Ch, EFh and F0h, the
//                break setting, the size of the program's memory block in paragraphs and the
//                BIOS equipment list
//   S            at the end, print the most stack the run used, and the stack's size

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
