#pragma once

#include <cstdint>

namespace veldrim {

// How far a pass over the whole list has come, from where it began.
struct PassCounts {
  uint64_t records_parsed = 0;  // plain records found, their marks to be stored
  uint64_t marks_stored = 0;    // of those, the marks written into the target
  uint64_t list_bytes = 0;      // the bytes of the list that those records took
};

// Told how far a host's pass over the whole list has come, between its pieces, on the thread that
// asked for the pass; the counts only grow.
class PassProgress {
 public:
  virtual void PassCounted(const PassCounts& counts) = 0;

 protected:
  ~PassProgress() = default;
};

}  // namespace veldrim
