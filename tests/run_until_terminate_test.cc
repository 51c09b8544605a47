/*
 * Checks the rule that RunUntilTerminate holds a simulated run to: it returns the exit code given
 * to Terminate, and throws std::logic_error when the run returns without that call or makes
 * another one after it.
 */
#include "hosts/simulated/run_until_terminate.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "hosts/simulated/simulated_dos.h"

namespace veldrim::testing {
namespace {

TEST(RunUntilTerminateTest, InsistsThatTheRunEndsInTerminate) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  EXPECT_THROW(RunUntilTerminate(platform, [] {}), std::logic_error);
  // A call made after Terminate (while the run unwinds) is a fault of the run.
  EXPECT_THROW(RunUntilTerminate(platform,
                                 [&] {
                                   try {
                                     platform.Terminate(0);
                                   } catch (const SimulatedExit&) {
                                     // Terminate leaves by throwing SimulatedExit, which is passed
                                     // on below, so this call alone is the fault.
                                     platform.DiskReset();
                                     throw;
                                   }
                                 }),
               std::logic_error);
  EXPECT_EQ(RunUntilTerminate(platform, [&] { platform.Terminate(255); }), 255);
}

}  // namespace
}  // namespace veldrim::testing
