#pragma once

#include <cstddef>
#include <cstdint>

#include "hosts/hosted/plain_records.h"

// The vector forms, each in a source of its own compiled for its instruction set; called only on a
// processor that has it. Without them (a processor other than x86-64) these are not built.
namespace veldrim::plain_forms {

PlainParse ParseWithAvx2(const uint8_t* bytes, size_t size, uint32_t* offsets);
PlainParse ParseWithAvx512(const uint8_t* bytes, size_t size, uint32_t* offsets);

}  // namespace veldrim::plain_forms
