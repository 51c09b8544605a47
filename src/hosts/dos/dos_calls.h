#pragma once

// The DOS and BIOS calls of the DOS build, one inline-asm wrapper each.
//
// The code is 16-bit real-mode code with 32-bit near pointers (offsets) into one data segment:
// DS = SS = ES always hold the program's data segment, and every pointer below 64 KB is an offset
// in it. A wrapper that needs another segment register value (ES:BX from 35h, DS:DX for 25h)
// saves and restores it inside its own asm statement, so the compiler never sees it changed.
// FS and GS are never used by the compiler; the far-memory helpers use FS freely.
//
// Every wrapper that issues int 21h first stores ESP in veldrim_critical_frame: the stack point
// of the run-time routine that makes the call. The critical-error entry (interrupt_entries.S)
// continues on the run's stack below that point when DOS reports a device failure.

#include <cstdint>

// Both are defined in crt0.S, which sets them before any C++ runs.
extern "C" {
// ESP just before the latest int 21h; read by the critical-error entry.
extern uint32_t veldrim_critical_frame;  // NOLINT(bugprone-dynamic-static-initializers)
// The segment of the program segment prefix.
extern uint16_t veldrim_psp_segment;  // NOLINT(bugprone-dynamic-static-initializers)
}

namespace veldrim::dos {

// What a DOS function gives back: AX and the carry flag (set: AX holds the DOS error code).
struct Return {
  uint16_t ax = 0;
  bool carry = false;
};

struct FarPointer {
  uint16_t segment = 0;
  uint16_t offset = 0;

  bool operator==(const FarPointer&) const = default;
};

// The offset of a data-segment object, as DOS wants it in DX, SI or DI.
inline uint16_t Offset(const void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

inline uint16_t DataSegment() {
  uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

inline uint16_t CodeSegment() {
  uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// The common shape: AX (and BX, CX, DX) in, AX and carry out; nothing else changes.
inline Return Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  bool carry;
  asm volatile(
      "movl %%esp, %[frame]\n\t"
      "int $0x21"
      : "+a"(ax), "=@ccc"(carry), [frame] "=m"(veldrim_critical_frame)
      : "b"(bx), "c"(cx), "d"(dx)
      : "cc", "memory");
  return {ax, carry};
}

// 30h: AL major, AH minor. BX and CX are set to 0 by DOS (OEM and serial number).
inline uint16_t GetVersion() {
  uint16_t ax = 0x3000;
  asm volatile(
      "movl %%esp, %[frame]\n\t"
      "int $0x21"
      : "+a"(ax), [frame] "=m"(veldrim_critical_frame)
      :
      : "bx", "cx", "cc", "memory");
  return ax;
}

// 19h: the current drive in AL, 0 = A.
inline uint8_t CurrentDrive() { return static_cast<uint8_t>(Call(0x1900).ax); }

// 47h: DL the drive (0 current, 1 = A), DS:SI a 64-byte buffer.
inline Return CurrentDirectory(uint8_t drive, char* buffer) {
  uint16_t ax = 0x4700;
  bool carry;
  asm volatile(
      "movl %%esp, %[frame]\n\t"
      "int $0x21"
      : "+a"(ax), "=@ccc"(carry), [frame] "=m"(veldrim_critical_frame)
      : "d"(uint16_t{drive}), "S"(Offset(buffer))
      : "cc", "memory");
  return {ax, carry};
}

// 3Dh: AL the access byte, DS:DX the zero-terminated path. AX the handle.
inline Return Open(const char* path, uint8_t access) {
  return Call(static_cast<uint16_t>(0x3D00 | access), 0, 0, Offset(path));
}

// 3Ch: CX the attributes, DS:DX the zero-terminated path. AX the handle.
inline Return Create(const char* path, uint16_t attributes) {
  return Call(0x3C00, 0, attributes, Offset(path));
}

// 3Eh
inline Return Close(uint16_t handle) { return Call(0x3E00, handle); }

// 3Fh: AX the count read.
inline Return Read(uint16_t handle, void* buffer, uint16_t count) {
  return Call(0x3F00, handle, count, Offset(buffer));
}

// 40h: AX the count written.
inline Return Write(uint16_t handle, const void* bytes, uint16_t count) {
  return Call(0x4000, handle, count, Offset(bytes));
}

// 42h: AL the method, CX:DX the offset; DX:AX the new position.
inline Return MoveFilePointer(uint16_t handle, uint8_t method, uint32_t offset,
                              uint32_t& position) {
  uint16_t ax = static_cast<uint16_t>(0x4200 | method);
  uint16_t dx = static_cast<uint16_t>(offset);
  bool carry;
  asm volatile(
      "movl %%esp, %[frame]\n\t"
      "int $0x21"
      : "+a"(ax), "+d"(dx), "=@ccc"(carry), [frame] "=m"(veldrim_critical_frame)
      : "b"(handle), "c"(static_cast<uint16_t>(offset >> 16))
      : "cc", "memory");
  position = carry ? 0 : (uint32_t{dx} << 16 | ax);
  return {ax, carry};
}

// 4400h: DX the device information.
inline Return GetDeviceInformation(uint16_t handle, uint16_t& information) {
  uint16_t ax = 0x4400;
  uint16_t dx = 0;
  bool carry;
  asm volatile(
      "movl %%esp, %[frame]\n\t"
      "int $0x21"
      : "+a"(ax), "+d"(dx), "=@ccc"(carry), [frame] "=m"(veldrim_critical_frame)
      : "b"(handle)
      : "cc", "memory");
  information = dx;
  return {ax, carry};
}

// 4401h: DX the information; DH must be 0.
inline Return SetDeviceInformation(uint16_t handle, uint16_t information) {
  return Call(0x4401, handle, 0, static_cast<uint16_t>(information & 0x00FF));
}

// 59h with BX = 0: AX the extended error. DOS destroys CX, DX, SI, DI, BP, DS and ES here, so
// the segment registers and EBP are saved around the call.
inline uint16_t GetExtendedError() {
  uint16_t ax = 0x5900;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "xorw %%bx, %%bx\n\t"
      "movl %%esp, %[frame]\n\t"
      "int $0x21\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popl %%ebp"
      : "+a"(ax), [frame] "=m"(veldrim_critical_frame)
      :
      : "bx", "cx", "dx", "si", "di", "cc", "memory");
  return ax;
}

// 06h with DL the character (not FFh, which would read a key instead).
inline void DirectConsoleOutput(uint8_t character) { Call(0x0600, 0, 0, character); }

// 0Ch with AL = 07h: flushes the keyboard buffer, then waits for one key without echo and without
// break check.
inline void FlushAndReadKey() { Call(0x0C07); }

// 4Ch: AL the return code.
[[noreturn]] inline void Terminate(uint8_t exit_code) {
  Call(static_cast<uint16_t>(0x4C00 | exit_code));
  __builtin_unreachable();
}

// DOS 1 has no 4Ch: its terminate is interrupt 20h with CS = the PSP, reached through the
// int 20h instruction that every PSP holds at offset 0.
[[noreturn]] inline void TerminateThroughPsp() {
  asm volatile(
      "pushw %0\n\t"
      "pushw $0\n\t"
      "lretw"
      :
      : "r"(veldrim_psp_segment)
      : "memory");
  __builtin_unreachable();
}

// 3300h: DL the break-checking setting.
inline bool GetBreakChecking() {
  uint16_t ax = 0x3300;
  uint16_t dx = 0;
  asm volatile(
      "movl %%esp, %[frame]\n\t"
      "int $0x21"
      : "+a"(ax), "+d"(dx), [frame] "=m"(veldrim_critical_frame)
      :
      : "cc", "memory");
  return (dx & 0xFF) != 0;
}

// 3301h with DL the setting.
inline void SetBreakChecking(bool on) { Call(0x3301, 0, 0, on ? 1 : 0); }

// 0Dh
inline void DiskReset() { Call(0x0D00); }

// 35h: ES:BX the vector; ES is given back at once.
inline FarPointer GetVector(uint8_t vector) {
  uint16_t ax = static_cast<uint16_t>(0x3500 | vector);
  uint16_t segment;
  uint16_t offset;
  asm volatile(
      "pushw %%es\n\t"
      "movl %%esp, %[frame]\n\t"
      "int $0x21\n\t"
      "movw %%es, %[segment]\n\t"
      "popw %%es"
      : "+a"(ax), "=b"(offset), [segment] "=r"(segment), [frame] "=m"(veldrim_critical_frame)
      :
      : "cc", "memory");
  return {segment, offset};
}

// 25h: DS:DX the new vector. DS is switched only around the int, so nothing in between may
// address data.
inline void SetVector(uint8_t vector, FarPointer target) {
  asm volatile(
      "movl %%esp, %[frame]\n\t"
      "pushw %%ds\n\t"
      "movw %[segment], %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : [frame] "=m"(veldrim_critical_frame)
      : "a"(static_cast<uint16_t>(0x2500 | vector)),
        "d"(target.offset), [segment] "r"(target.segment)
      : "cc", "memory");
}

// Interrupt 11h: the BIOS equipment list; bit 1 is a numeric coprocessor.
inline uint16_t EquipmentList() {
  uint16_t ax;
  asm volatile("int $0x11" : "=a"(ax) : : "cc");
  return ax;
}

// The mask register of the (first) interrupt controller, port 21h: a set bit masks that line.
inline uint8_t InterruptMask() {
  uint8_t mask;
  asm volatile("inb $0x21, %0" : "=a"(mask) : : "memory");
  return mask;
}

inline void SetInterruptMask(uint8_t mask) {
  asm volatile("outb %0, $0x21" : : "a"(mask) : "memory");
}

inline void DisableInterrupts() { asm volatile("cli" ::: "memory"); }
inline void EnableInterrupts() { asm volatile("sti" ::: "memory"); }

// Far memory: a byte or word at segment:offset, read through FS.
inline uint8_t FarByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile(
      "movw %[segment], %%fs\n\t"
      "movb %%fs:(%%bx), %[value]"
      : [value] "=q"(value)
      : [segment] "r"(segment), "b"(offset)
      : "memory");
  return value;
}

inline uint16_t FarWord(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile(
      "movw %[segment], %%fs\n\t"
      "movw %%fs:(%%bx), %[value]"
      : [value] "=r"(value)
      : [segment] "r"(segment), "b"(offset)
      : "memory");
  return value;
}

}  // namespace veldrim::dos
