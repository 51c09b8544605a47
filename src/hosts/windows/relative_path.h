#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldrim {

// Where a qualified DOS path (C:\GAMES\DOOM.WAD) lies relative to the working directory, which is
// the root of drive C:: "games\doom.wad". Windows looks names up without regard to case, so the
// path is lower-cased, which names a created file in lower case as the program spells it; bytes
// above 7Fh are characters of the OEM code page, as a DOS program means them. Nothing for another
// drive, a path without a file name, and the components "." and "..", which would leave the
// drive.
std::optional<std::wstring> RelativePath(std::string_view dos_path);

}  // namespace veldrim
