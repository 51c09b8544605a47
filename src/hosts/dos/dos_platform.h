#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "hosts/dos/dos_calls.h"
#include "platform/dos_service_list.h"
#include "platform/dos_services.h"

extern "C" {
// interrupt_entries.S
void veldrim_critical_error_entry();
void veldrim_divide_error_entry();
void veldrim_overflow_entry();
}

namespace veldrim {

// The DOS services as real DOS calls.
//
// Interrupt 24h is served by an entry of our own (interrupt_entries.S) that never lets DOS ask its
// abort-or-retry question: it continues on the run's stack, below the frame of the routine that
// made the failing call, and hands the failure to the installed CriticalErrorVector; it answers
// DOS ("ignore") only when that handler returns. Interrupts 00h and 04h are served the same way by
// the installed ProcessorExceptionVectors. A vector found at start-up is someone else's far
// pointer: it comes back as a vector without a handler, and setting that back restores the far
// pointer.
//
// Installing the critical-error handler also makes the machine-state copies that the run keeps
// for its whole length (keyboard vector 09h into EFh, timer vector 08h into F0h, clock tick 1Ch
// saved); giving the handler back restores them with the timer line of the interrupt controller
// masked.
//
// The pass over the list before the run (DosListPass) derives from it, keeping every service
// that writes nothing.
class DosPlatform : public DosServices {
 public:
  // The interrupt entries reach the one platform of the process through this.
  DosPlatform();
  DosPlatform(const DosPlatform&) = delete;
  DosPlatform& operator=(const DosPlatform&) = delete;

  // Every service, as platform/dos_service_list.h lists them.
  VELDRIM_DOS_SERVICES(VELDRIM_OVERRIDE, VELDRIM_ENDING_OVERRIDE)

  // Entered from the interrupt entries, on the run's stack.
  void DispatchCriticalError(uint8_t error_code, CriticalDevice device) const;
  [[noreturn]] void DispatchProcessorException(ProcessorException exception);

 private:
  // One interrupt vector that the run takes over: the far pointer it found there.
  struct Vector {
    uint8_t number;
    void (*entry)();  // ours
    dos::FarPointer found = {};
    bool ours = false;
  };
  Vector& VectorOf(ProcessorException exception);
  static bool IsOurs(const Vector& vector);
  static void Install(Vector& vector);
  static void GiveBack(Vector& vector);
  void CopyMachineState();
  void RestoreMachineState();

  bool dos_1_ = false;  // no 4Ch, no exit code
  Vector critical_error_{0x24, &veldrim_critical_error_entry};
  Vector divide_error_{0x00, &veldrim_divide_error_entry};
  Vector overflow_{0x04, &veldrim_overflow_entry};
  CriticalErrorVector critical_error_handler_;
  ProcessorExceptionVectors processor_exception_handlers_;
  // The vectors that the machine-state copies replace, as they were.
  dos::FarPointer found_keyboard_spare_ = {};
  dos::FarPointer found_timer_spare_ = {};
  dos::FarPointer found_clock_tick_ = {};
  bool machine_state_copied_ = false;
  // The value of the last environment variable asked for; the block itself lies in another
  // segment. Values that SET makes are at most about 127 characters.
  char environment_value_[256] = {};
};

}  // namespace veldrim
