#include "hosts/posix/whole_list_pass.h"

namespace veldrim {

// Marks nothing: every record goes by the run's own way.
WholeListPass MarkWholeList(int /*list_descriptor*/, uint64_t list_start, uint64_t /*list_size*/,
                            TargetMapping& /*target*/, uint8_t /*byte*/, unsigned /*threads*/) {
  WholeListPass pass;
  pass.list_end = list_start;
  return pass;
}

unsigned PassThreads(std::optional<unsigned> asked, uint64_t /*list_size*/) {
  return asked.value_or(1);
}

}  // namespace veldrim
