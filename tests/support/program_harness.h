#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/error_locations.h"
#include "driver/run_program.h"
#include "hosts/simulated/fault_staging_dos.h"
#include "hosts/simulated/hex_text.h"
#include "hosts/simulated/run_until_terminate.h"
#include "hosts/simulated/simulated_dos.h"

namespace veldrim::testing {

// The whole program over `platform`, normally a FaultStagingDos over a SimulatedDos; returns its
// exit code.
inline uint8_t RunWholeProgram(FaultStagingDos& platform) {
  return RunUntilTerminate(platform, [&] { RunProgram(platform); });
}

// Runs `body`; the exit code when the run ended inside it, nothing when it returned.
template <typename Body>
std::optional<uint8_t> ExitCodeOf(Body&& body) {
  try {
    body();
  } catch (const SimulatedExit& exit) {
    return exit.exit_code;
  }
  return std::nullopt;
}

// The report line of an ordinary error raised during `step`.
inline std::string Report(std::string_view message, Step step) {
  return "\r\n" + std::string(message) + " in module VELDRIM  at address " +
         HexDigits(kCodeSegment, 4) + ":" + HexDigits(static_cast<uint16_t>(step), 4) + "\r\n";
}

inline constexpr char kPositionListPath[] = "C:\\WHITE.DAT";
inline constexpr char kTargetPath[] = "C:\\DOOM.WAD";

}  // namespace veldrim::testing
