#pragma once

namespace veldrim {

// Waits for one key on `descriptor`. A terminal is read with echo, line editing and signal keys
// off: input typed before the wait is discarded, and so is whatever arrives with the key (the rest
// of an arrow key's escape sequence), so nothing is left over for the program that reads next.
// While the settings are changed, every signal whose default action ends the process restores
// them first and then ends it with that action; one that stops it restores them before the stop
// and takes the quiet mode back when it continues; one that the process ignores stays ignored.
// Any other input gives one byte, or nothing at its end.
void ReadKey(int descriptor);

}  // namespace veldrim
