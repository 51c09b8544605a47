#pragma once

#include <cstdint>
#include <optional>

#include "hosts/posix/target_mapping.h"

namespace veldrim {

// What one pass over a regular list marked.
struct WholeListPass {
  uint32_t records = 0;      // marked, from the list's position on
  uint64_t list_end = 0;     // the list's offset of the first record not marked
  uint32_t last_offset = 0;  // the target's offset of the last record marked (records > 0)
};

// Marks, into the mapped `target`, the plain records of the list read from `list_descriptor`
// between `list_start` and `list_size`, up to the first record that is not plain.
// REQUIRES: list_start is a record's first byte.
WholeListPass MarkWholeList(int list_descriptor, uint64_t list_start, uint64_t list_size,
                            TargetMapping& target, uint8_t byte, unsigned threads);

// The threads of a pass over a list of `list_size` bytes: as many as `asked` (-j), else as many
// as help, never more than the process may run on at once.
unsigned PassThreads(std::optional<unsigned> asked, uint64_t list_size);

}  // namespace veldrim
