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

#include <optional>
#include <string_view>

#include "hosts/dos/dos_calls.h"
#include "hosts/dos/dos_platform.h"
#include "hosts/dos/staging_hooks.h"

extern "C" {
extern char veldrim_stack_bottom[];
extern char veldrim_stack_top[];

// Read by the asm of EnterCriticalError by name.
uint16_t veldrim_stage_ax;
uint16_t veldrim_stage_di;
uint16_t veldrim_stage_si;
uint16_t veldrim_stage_ss;
uint16_t veldrim_stage_sp;
uint16_t veldrim_stage_saved_ss;
uint32_t veldrim_stage_saved_esp;
uint8_t veldrim_stage_answer;
}

namespace veldrim::staging {
namespace {

constexpr uint8_t kStackPaint = 0xA5;
constexpr int kMostItems = 8;

struct Item {
  char kind = 0;  // 'C' critical error, 'D' divide error, 'O' overflow trap, 'W' machine state
  uint8_t function = 0;
  uint16_t call = 0;
  uint8_t error_code = 0;
  char device = 'D';
};

Item g_items[kMostItems];
int g_item_count = 0;
bool g_show_stack = false;
uint16_t g_calls[256];

// Two stacks standing in for DOS's own, in segments of their own: one for a critical error met
// while the handler of another one runs.
struct alignas(16) DosStack {
  uint8_t bytes[512];
};
DosStack g_dos_stacks[2];
int g_depth = 0;

// A device header as DOS passes it in BP:SI; only the attribute word is looked at.
struct DeviceHeader {
  uint32_t next = 0xFFFFFFFF;
  uint16_t attribute = 0;
  uint16_t strategy = 0;
  uint16_t interrupt = 0;
  char name[8] = {'S', 'T', 'A', 'G', 'E', ' ', ' ', ' '};
};
DeviceHeader g_device_headers[2];

void Write(std::string_view text) {
  dos::Write(1, text.data(), static_cast<uint16_t>(text.size()));
}

void WriteHex(uint16_t value) {
  char digits[4];
  for (int index = 3; index >= 0; --index, value >>= 4)
    digits[index] = "0123456789ABCDEF"[value & 15];
  Write({digits, 4});
}

void WriteDecimal(uint32_t value) {
  char digits[10];
  int count = 0;
  do {
    digits[9 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Write({digits + 10 - count, static_cast<size_t>(count)});
}

int HexDigit(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return -1;
}

// A number in the given radix up to the next '.' or the end; false when there is none.
bool TakeNumber(std::string_view& text, int radix, uint16_t& value) {
  value = 0;
  bool any = false;
  while (!text.empty() && text.front() != '.') {
    const int digit = HexDigit(text.front());
    if (digit < 0 || digit >= radix) return false;
    value = static_cast<uint16_t>(value * radix + digit);
    any = true;
    text.remove_prefix(1);
  }
  if (!text.empty()) text.remove_prefix(1);
  return any;
}

// The vectors that the run takes over or copies, the break setting, the size of the program's
// memory block in paragraphs (from the memory control block before the PSP) and the BIOS
// equipment list, on one line after `label`.
void PrintMachineState(std::string_view label) {
  constexpr uint8_t kVectors[] = {0x00, 0x04, 0x24, 0x08, 0x09, 0x1C, 0xEF, 0xF0};
  Write(label);
  for (const uint8_t number : kVectors) {
    const dos::FarPointer vector = dos::GetVector(number);
    Write(" ");
    Write({&"0123456789ABCDEF"[number >> 4], 1});
    Write({&"0123456789ABCDEF"[number & 15], 1});
    Write("=");
    WriteHex(vector.segment);
    Write(":");
    WriteHex(vector.offset);
  }
  Write(dos::GetBreakChecking() ? " BREAK=ON" : " BREAK=OFF");
  Write(" MEM=");
  WriteHex(dos::FarWord(static_cast<uint16_t>(veldrim_psp_segment - 1), 3));
  Write(" EQ=");
  WriteHex(dos::EquipmentList());
  Write("\r\n");
}

void Parse(std::string_view text) {
  while (!text.empty()) {
    size_t length = 0;
    while (length < text.size() && text[length] != ' ') ++length;
    std::string_view word(text.data(), length);
    text.remove_prefix(length < text.size() ? length + 1 : length);
    if (word.empty()) continue;
    const char kind = word.front();
    word.remove_prefix(1);
    if (kind == 'V') {
      PrintMachineState("V");
      continue;
    }
    if (kind == 'B') {
      dos::SetBreakChecking(word == "1");
      continue;
    }
    if (kind == 'S') {
      g_show_stack = true;
      continue;
    }
    if ((kind != 'C' && kind != 'D' && kind != 'O' && kind != 'W') || g_item_count == kMostItems) {
      continue;
    }
    Item item;
    item.kind = kind;
    uint16_t function;
    uint16_t call;
    if (!TakeNumber(word, 16, function) || !TakeNumber(word, 10, call)) continue;
    item.function = static_cast<uint8_t>(function);
    item.call = call;
    if (kind == 'C') {
      uint16_t error_code;
      if (!TakeNumber(word, 16, error_code) || word.empty()) continue;
      item.error_code = static_cast<uint8_t>(error_code);
      item.device = word.front();
    }
    g_items[g_item_count++] = item;
  }
}

// Enters the critical-error vector as DOS does: on a stack of DOS's (here: another segment),
// DS and ES elsewhere, AH the kind and allowed answers, AL the drive, DI the error code, BP:SI the
// device header. The handler either never comes back or answers in AL.
void EnterCriticalError(uint8_t error_code, char device) {
  const int depth = g_depth++ & 1;
  DeviceHeader& header = g_device_headers[depth];
  header.attribute = device == 'C' ? 0x8000 : 0x0000;
  // AH: fail, retry and ignore allowed (bits 3 to 5), a write (bit 0); bit 7 for anything that
  // DOS does not call a disk error.
  const uint8_t ah = static_cast<uint8_t>(0x39 | (device == 'D' ? 0x00 : 0x80));
  veldrim_stage_ax = static_cast<uint16_t>(ah << 8 | 2);  // drive C
  veldrim_stage_di = error_code;
  veldrim_stage_si = dos::Offset(&header);
  const uint16_t stack = dos::Offset(&g_dos_stacks[depth]);
  veldrim_stage_ss = static_cast<uint16_t>(dos::DataSegment() + (stack >> 4));
  veldrim_stage_sp = static_cast<uint16_t>(sizeof(DosStack) - 2);
  asm volatile(
      "pushal\n\t"
      "movl %%esp, veldrim_critical_frame\n\t"
      "movw %%ss, veldrim_stage_saved_ss\n\t"
      "movl %%esp, veldrim_stage_saved_esp\n\t"
      "cli\n\t"
      "movw veldrim_stage_ss, %%ss\n\t"
      "movzwl veldrim_stage_sp, %%esp\n\t"
      "sti\n\t"
      "pushw %%ds\n\t"
      "movw veldrim_stage_ax, %%ax\n\t"
      "movw veldrim_stage_di, %%di\n\t"
      "movw veldrim_stage_si, %%si\n\t"
      "movw %%ds, %%bp\n\t"
      "movw $0x0040, %%dx\n\t"
      "movw %%dx, %%ds\n\t"
      "movw %%dx, %%es\n\t"
      "int $0x24\n\t"
      "popw %%ds\n\t"
      "movb %%al, veldrim_stage_answer\n\t"
      "cli\n\t"
      "movw veldrim_stage_saved_ss, %%ss\n\t"
      "movl veldrim_stage_saved_esp, %%esp\n\t"
      "sti\n\t"
      "popal\n\t"
      "movw %%ds, %%dx\n\t"
      "movw %%dx, %%es"
      :
      :
      : "dx", "cc", "memory");
  --g_depth;
  Write("int 24h answered AL=");
  Write({&"0123456789ABCDEF"[veldrim_stage_answer >> 4], 1});
  Write({&"0123456789ABCDEF"[veldrim_stage_answer & 15], 1});
  Write("\r\n");
}

}  // namespace

void Start(DosPlatform& dos) {
  // The calls are counted from here: the check of the list before it is not staged.
  for (uint16_t& count : g_calls) count = 0;
  // Paint the stack below the current frame, so that the end can tell how deep the run went.
  volatile uint8_t here = 0;
  for (volatile uint8_t* byte = reinterpret_cast<uint8_t*>(veldrim_stack_bottom); byte + 64 < &here;
       ++byte) {
    *byte = kStackPaint;
  }
  if (std::optional<std::string_view> stages = dos.EnvironmentValue("VDFAULT")) {
    static char copy[128];
    size_t length = 0;
    for (char character : *stages) {
      if (length == sizeof copy) break;
      copy[length++] = character;
    }
    Parse({copy, length});
  }
}

void BeforeCall(uint8_t function) {
  const uint16_t call = ++g_calls[function];
  for (int index = 0; index < g_item_count; ++index) {
    const Item& item = g_items[index];
    if (item.function != function || item.call != call) continue;
    switch (item.kind) {
      case 'C':
        EnterCriticalError(item.error_code, item.device);
        break;
      case 'D':
        asm volatile(
            "xorl %%edx, %%edx\n\t"
            "movl $1, %%eax\n\t"
            "xorl %%ecx, %%ecx\n\t"
            "divl %%ecx"
            :
            :
            : "eax", "ecx", "edx", "cc");
        break;
      case 'W':
        PrintMachineState("W");
        break;
      case 'O':
        asm volatile(
            "movb $0x7F, %%al\n\t"
            "addb $1, %%al\n\t"
            "into"
            :
            :
            : "eax", "cc");
        break;
      default:
        break;
    }
  }
}

void CheckOnRunStack(bool below_frame) {
  uint16_t stack_segment;
  uint32_t stack_pointer;
  asm volatile("movw %%ss, %0\n\tmovl %%esp, %1" : "=r"(stack_segment), "=r"(stack_pointer));
  const bool on_run_stack = stack_segment == dos::DataSegment() &&
                            stack_pointer >= reinterpret_cast<uintptr_t>(veldrim_stack_bottom) &&
                            stack_pointer < reinterpret_cast<uintptr_t>(veldrim_stack_top) &&
                            (!below_frame || stack_pointer < veldrim_critical_frame);
  if (!on_run_stack) Write("handler not on the run's stack\r\n");
}

void End() {
  if (!g_show_stack) return;
  const uint8_t* byte = reinterpret_cast<const uint8_t*>(veldrim_stack_bottom);
  while (byte < reinterpret_cast<const uint8_t*>(veldrim_stack_top) && *byte == kStackPaint) ++byte;
  Write("S used=");
  WriteDecimal(static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(veldrim_stack_top) - byte));
  Write(" of ");
  WriteDecimal(static_cast<uint32_t>(veldrim_stack_top - veldrim_stack_bottom));
  Write("\r\n");
}

}  // namespace veldrim::staging

#endif  // VELDRIM_DOS_FAULT_STAGING
