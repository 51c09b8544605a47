#pragma once

#include <cstdint>

#include "hosts/dos/dos_list_pass.h"

namespace veldrim {

// The exit code of a run that refuses its list as misread.
inline constexpr uint8_t kMisreadListExitCode = 65;

// Refuses a list whose digits a line feed without a carriage return, a tab or a NUL would join
// into one number: the list pass runs the program over `pass` first, and at the first such field
// one CR LF line on standard error names it, its two parts and the fix, and the process ends with
// exit code 65, before the run opens the target. Returns when there is none, or when the pass
// ends before one (the run then meets whatever ended it). DOS 1 has neither handles nor exit
// codes: its pass ends at start-up.
void RefuseMisreadList(DosListPass& pass);

}  // namespace veldrim
