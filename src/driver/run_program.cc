#include "driver/run_program.h"

#include "driver/error_locations.h"
#include "driver/patch_run.h"
#include "runtime/run_startup.h"

namespace veldrim {

void RunProgram(DosServices& dos, RunObserver* observer, HostErrorSource* host_errors) {
  Program program(dos);
  RunProgram(program, observer, host_errors);
}

void RunProgram(Program& program, RunObserver* observer, HostErrorSource* host_errors) {
  program.run_time.observer = observer;
  EnterStep(program.run_time, Step::kStartup);
  RunStartup(program.run_time);
  // Before start-up has looked at the console, a report could not follow its rules.
  if (host_errors != nullptr) host_errors->RunStarted(program.run_time);
  PatchRun(program);
}

}  // namespace veldrim
