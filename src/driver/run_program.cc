#include "driver/run_program.h"

#include "driver/error_locations.h"
#include "driver/patch_run.h"
#include "runtime/run_startup.h"

namespace veldrim {
namespace {

// Inlined in both, so that the DOS program's run costs no call more than it did.
[[noreturn, gnu::always_inline]] inline void StartAndPatch(Program& program, RunObserver* observer,
                                                           HostErrorSource* host_errors) {
  program.run_time.observer = observer;
  EnterStep(program.run_time, Step::kStartup);
  RunStartup(program.run_time);
  // Before start-up has looked at the console, a report could not follow its rules.
  if (host_errors != nullptr) host_errors->RunStarted(program.run_time);
  PatchRun(program);
}

}  // namespace

void RunProgram(DosServices& dos, RunObserver* observer, HostErrorSource* host_errors) {
  Program program(dos);
  StartAndPatch(program, observer, host_errors);
}

void RunProgram(Program& program, RunObserver* observer, HostErrorSource* host_errors) {
  StartAndPatch(program, observer, host_errors);
}

}  // namespace veldrim
