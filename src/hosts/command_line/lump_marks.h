#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/command_line/wad_directory.h"

namespace veldrim {

// Where the marks of a run land in a WAD file: in which lumps, and how many in the header, in the
// directory, between lumps and past the end, each with the first and last offset marked there.
// The marks are counted as they come, against an index of the lumps sorted by offset, so no list
// of them is kept. A mark inside lumps that overlap counts in each; a lump of size 0 holds none.
// The lumps that a summary names, before "and N more lumps".
inline constexpr size_t kMostLumpsInSummary = 12;

class LumpMarks {
 public:
  // `length`: the file's, before the run.
  LumpMarks(WadDirectory directory, uint64_t length);

  // A mark at the 0-based `offset`.
  void Count(uint64_t offset);

  // The lines that follow a summary: the lumps touched, by the offset of their first mark, at most
  // `most_lumps` of them and then how many more, then the marks outside every lump. Lines that
  // begin a statement begin with `prefix`; each fits the terminal and ends with a line end.
  std::string Text(std::string_view file_name, std::string_view prefix, size_t most_lumps) const;
  // Every lump touched and every place outside them, tab-separated with a header line, by the
  // offset of the first mark.
  std::string Table() const;
  // The header line of Table(), alone for a file that is not a WAD.
  static std::string_view TableHeader();

 private:
  struct Tally {
    uint64_t marks = 0;
    uint64_t first = 0;
    uint64_t last = 0;
    void Add(uint64_t offset);
  };
  enum Place : uint8_t { kHeader, kDirectory, kBetweenLumps, kPastTheEnd, kPlaces };
  // A line of the table or the text: a lump (its index) or a place outside the lumps.
  struct Row {
    bool lump = true;
    size_t index = 0;
    const Tally* tally = nullptr;
  };
  std::vector<Row> Rows() const;

  WadDirectory directory_;
  uint64_t length_;
  std::vector<uint32_t> by_offset_;  // the lumps that hold bytes, sorted by offset
  std::vector<uint64_t> reach_;      // the furthest end of by_offset_'s lumps up to each
  std::vector<Tally> lumps_;         // in the directory's order
  std::array<Tally, kPlaces> places_{};
};

}  // namespace veldrim
