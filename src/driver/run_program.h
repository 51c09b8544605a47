#pragma once

#include "driver/program.h"
#include "platform/dos_services.h"
#include "runtime/run_observer.h"
#include "runtime/run_time.h"

namespace veldrim {

// A part of a host that raises errors of its own in the run, such as a shortage of memory met in
// the host's code: once start-up is done it is handed the run time, on which it may call
// RaiseError in place of the step that is running.
class HostErrorSource {
 public:
  virtual void RunStarted(RunTime& run_time) = 0;

 protected:
  ~HostErrorSource() = default;
};

// The whole program on a platform: start-up, the patch run and its end, told to `observer` when
// there is one. Every run ends in the platform's terminate, so this never returns.
[[noreturn]] void RunProgram(DosServices& dos, RunObserver* observer = nullptr,
                             HostErrorSource* host_errors = nullptr);

// The same, on a program that its caller built, over the platform it was built on: the caller's
// frame, which holds it, is the one that the run's end may come back to.
[[noreturn]] void RunProgram(Program& program, RunObserver* observer = nullptr,
                             HostErrorSource* host_errors = nullptr);

}  // namespace veldrim
