/*
 * Runs a body until a SimulatedExit exception ends it, then checks against the trace that
 * Terminate was the last call recorded. Other exceptions pass through to the caller.
 */
#include "hosts/simulated/run_until_terminate.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/simulated/simulated_dos.h"

namespace veldrim::testing {

uint8_t RunUntilTerminate(const FaultStagingDos& platform, const std::function<void()>& body) {
  try {
    body();
  } catch (const SimulatedExit& exit) {
    const std::vector<DosCall>& trace = platform.trace();
    // Destructors that run during unwinding can still call the platform, which would add entries
    // after Terminate's.
    if (trace.empty() || trace.back().service != Service::kTerminate) {
      throw std::logic_error("a DOS call followed Terminate: " +
                             (trace.empty() ? std::string() : Format(trace.back())));
    }
    return exit.exit_code;
  }
  throw std::logic_error("the run returned without calling Terminate");
}

}  // namespace veldrim::testing
