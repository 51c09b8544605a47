#pragma once

#include "driver/program.h"

namespace veldrim {

// Marks in "doom.wad" every position that "white.dat" lists, then ends the run. Never returns.
[[noreturn]] void PatchRun(Program& program);

}  // namespace veldrim
