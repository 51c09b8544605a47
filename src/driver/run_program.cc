#include "driver/run_program.h"

#include "driver/error_locations.h"
#include "driver/patch_run.h"
#include "runtime/run_startup.h"

namespace veldrim {

void RunProgram(DosServices& dos, RunObserver* observer) {
  Program program(dos);
  program.run_time.observer = observer;
  EnterStep(program.run_time, Step::kStartup);
  RunStartup(program.run_time);
  PatchRun(program);
}

}  // namespace veldrim
