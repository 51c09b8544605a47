// VELDRIM.EXE: the run on real DOS. Entered from the start-up code (crt0.S) with the data
// segment, the stack and .bss set up.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "driver/run_program.h"
#include "hosts/dos/command_tail.h"
#include "hosts/dos/dos_calls.h"
#include "hosts/dos/dos_list_pass.h"
#include "hosts/dos/dos_platform.h"
#include "hosts/dos/misread_list_refusal.h"
#include "hosts/dos/staging_hooks.h"

namespace {

constexpr uint16_t kPspCommandTail = 0x80;
constexpr uint16_t kStandardOutput = 1;
constexpr uint16_t kStandardError = 2;

// The platform lives in .bss, built in place: no static constructor runs before main, and no
// destructor is registered (the run never returns from here). The pass over the list is built in
// the same storage before the run's platform, which it leaves as start-up found it.
alignas(veldrim::DosListPass) unsigned char g_platform_storage[sizeof(veldrim::DosListPass)];

// The tail lies in the PSP, outside the data segment: its copy is in a frame of its own, gone
// before the run begins, so that the run has the whole stack.
[[gnu::noinline]] veldrim::CommandTailRequest ReadPspCommandTail() {
  uint8_t field[veldrim::kCommandTailFieldSize];
  for (size_t offset = 0; offset < sizeof field; ++offset) {
    field[offset] =
        veldrim::dos::FarByte(veldrim_psp_segment, static_cast<uint16_t>(kPspCommandTail + offset));
  }
  return veldrim::ReadCommandTail(field);
}

// Shows the usage or refuses the tail, and ends the process, before anything else is done;
// returns only when the tail asks for the run. DOS 1 has neither handles nor exit codes: there the
// program ends without a word, as its start-up would. The calls are the DOS platform's own, on
// whatever platform derives from it.
void AnswerCommandTail(veldrim::DosPlatform& dos) {
  const veldrim::CommandTailRequest request = ReadPspCommandTail();
  if (request == veldrim::CommandTailRequest::kRun) return;
  const bool usage = request == veldrim::CommandTailRequest::kUsage;
  if (dos.DosPlatform::GetVersion().major >= 2) {
    const std::string_view text = usage ? veldrim::kCommandTailUsage : veldrim::kCommandTailRefusal;
    // A text that cannot be written changes nothing of the end.
    static_cast<void>(
        dos.DosPlatform::WriteHandle(usage ? kStandardOutput : kStandardError,
                                     {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  }
  dos.DosPlatform::Terminate(usage ? 0 : veldrim::kCommandTailRefusedExitCode);
}

}  // namespace

extern "C" int main() {
  auto& pass = *new (g_platform_storage) veldrim::DosListPass();
  AnswerCommandTail(pass);
  // Before the faults are staged: they are the run's.
  veldrim::RefuseMisreadList(pass);
  auto& dos = *new (g_platform_storage) veldrim::DosPlatform();
  VELDRIM_STAGE_START(dos);
  veldrim::RunProgram(dos);
}
