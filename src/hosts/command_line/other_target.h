#pragma once

#include <string>

#include "hosts/hosted/host_files.h"

namespace veldrim {

// What a run that creates its target says of the files of the same kind beside it, one of which
// was probably meant: "DOOM2.WAD is here too; veldrim --target DOOM2.WAD marks it"; empty when
// there is none.
std::string OtherTargetText(const HostFiles& files);

}  // namespace veldrim
