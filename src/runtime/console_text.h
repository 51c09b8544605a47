#pragma once

#include <string_view>

#include "platform/dos_services.h"

namespace veldrim {

// Writes the text one character per direct console output call, so that it follows the
// redirection of standard output and never checks for the break key.
void WriteConsoleText(DosServices& dos, std::string_view text);

}  // namespace veldrim
