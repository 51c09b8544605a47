#pragma once

#include <string_view>

#include "files/file_entry.h"
#include "platform/dos_services.h"
#include "runtime/error_numbers.h"

namespace veldrim {

// Builds the absolute, upper-case 8.3 DOS path of `name` against the current drive and
// directory. Returns nothing (RunError::kNone), or the error to raise: 64 (bad file name) or 68
// (the current directory cannot be read).
RunError QualifyPath(DosServices& dos, std::string_view name, QualifiedPath& path);

}  // namespace veldrim
