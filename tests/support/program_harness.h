#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/error_locations.h"
#include "driver/run_program.h"
#include "hosts/simulated/simulated_dos.h"

namespace veldrim::testing {

// The whole program on the simulated platform; returns its exit code.
inline uint8_t RunWholeProgram(SimulatedDos& dos) {
  return RunUntilTerminate(dos, [&] { RunProgram(dos); });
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
  constexpr char kDigits[] = "0123456789ABCDEF";
  auto hex = [&](uint16_t value) {
    std::string text;
    for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    return text;
  };
  return "\r\n" + std::string(message) + " in module VELDRIM  at address " + hex(kCodeSegment) +
         ":" + hex(static_cast<uint16_t>(step)) + "\r\n";
}

inline constexpr char kPositionListPath[] = "C:\\WHITE.DAT";
inline constexpr char kTargetPath[] = "C:\\DOOM.WAD";

}  // namespace veldrim::testing
