#pragma once

#include <cstdint>
#include <optional>

#include "hosts/hosted/pass_progress.h"
#include "hosts/posix/target_mapping.h"

namespace veldrim {

struct WholeListPass {
  uint32_t records = 0;      // marked, from the list's position on
  uint64_t list_end = 0;     // the list's offset of the first record not marked
  uint32_t last_offset = 0;  // the target's offset of the last record marked (records > 0)
};

// Marks, in one pass, the plain records of the regular list open on `list_descriptor` from
// `list_start` up to `list_size`, writing `byte` into the mapped target, on up to `threads`
// threads. The list is read in segments (parsed, every page that the segment writes populated,
// then stored), so that the pass's memory stays bounded whatever the list's size. The pass ends
// at the first record that is not plain, whose offset is at or past the target's mapped size, or
// that falls in a page not known to hold data; at a segment whose pages cannot all be populated
// or whose memory cannot be had (with nothing of that segment stored); and after a segment under
// whose stores another process took a page away. `progress`, where given, is told the counts
// after each segment's parse and after its stores.
// REQUIRES: list_start is a record's first byte.
WholeListPass MarkWholeList(int list_descriptor, uint64_t list_start, uint64_t list_size,
                            TargetMapping& target, uint8_t byte, unsigned threads,
                            PassProgress* progress = nullptr);

// The threads for a pass over a list of `list_size` bytes: the CPUs that the process may run on
// (its affinity, and its cgroup's CPU quota rounded up), and no more than the list's size makes
// worthwhile; `asked` (-j) sets the count within the CPUs, whatever the list's size.
unsigned PassThreads(std::optional<unsigned> asked, uint64_t list_size);

}  // namespace veldrim
