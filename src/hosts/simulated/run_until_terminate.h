#pragma once

#include <cstdint>
#include <functional>

#include "hosts/simulated/fault_staging_dos.h"

namespace veldrim::testing {

// Runs `body` (normally the whole program over `platform`) until the simulated DOS below
// `platform` ends it in Terminate; returns the exit code. Throws std::logic_error if `body`
// returns normally or a call follows Terminate while the run unwinds.
uint8_t RunUntilTerminate(const FaultStagingDos& platform, const std::function<void()>& body);

}  // namespace veldrim::testing
