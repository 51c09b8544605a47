#pragma once

#include <cstdint>
#include <string>

// What a failed run adds to its diagnostic of how far it got: no byte marked, or the records
// marked and why running again is safe.
namespace veldrim {

inline const std::string kNoByteMarked = "; no byte was marked";

inline std::string RecordsMarked(uint64_t last) {
  return last == 1 ? "; record 1 is marked, the rest of the list is not"
                   : "; records 1 to " + std::to_string(last) +
                         " are marked, the rest of the list is not";
}

// Stopped at a field of the list, after `last` records were marked.
inline std::string MarkedUpToTheList(uint64_t last) {
  return RecordsMarked(last) +
         "; fix the list and run again: a byte marked twice stays 04h (veldrim -n checks a "
         "list without changing anything)";
}

// Stopped at a mark, after `last` records were marked.
inline std::string MarkedUpToTheWrite(uint64_t last) {
  return RecordsMarked(last) + "; running again is safe: a byte marked twice stays 04h";
}

}  // namespace veldrim
