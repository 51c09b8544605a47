#pragma once

#include <cstdint>
#include <string>

namespace veldrim {

// Windows' own text for an error (GetLastError()), in UTF-8, without the full stop and line end
// it comes with.
std::string ErrorReason(uint32_t error);

}  // namespace veldrim
