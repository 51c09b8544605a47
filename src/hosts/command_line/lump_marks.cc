#include "hosts/command_line/lump_marks.h"

#include <algorithm>

#include "hosts/command_line/mark_tally.h"
#include "hosts/command_line/wrapped_text.h"

namespace veldrim {
namespace {

// What a mark outside the lumps changes, in the order the text gives them.
constexpr std::array<std::string_view, 4> kPlaceTexts = {
    " in the header: the file's kind, lump count or directory offset changes",
    " in the directory: the file's lump table changes", " between lumps: no lump's data changes",
    " past the end: the file grows, no lump's data changes"};
constexpr std::array<std::string_view, 4> kPlaceNames = {"(header)", "(directory)",
                                                         "(between lumps)", "(past the end)"};

// "offsets 1,024 to 1,030", or "at offset 12" for one.
std::string OffsetsText(uint64_t first, uint64_t last) {
  if (first == last) return "at offset " + GroupedDigits(first);
  return "offsets " + GroupedDigits(first) + " to " + GroupedDigits(last);
}

}  // namespace

void LumpMarks::Tally::Add(uint64_t offset) {
  if (marks == 0 || offset < first) first = offset;
  if (marks == 0 || offset > last) last = offset;
  ++marks;
}

LumpMarks::LumpMarks(WadDirectory directory, uint64_t length)
    : directory_(std::move(directory)), length_(length), lumps_(directory_.lumps().size()) {
  const std::vector<WadDirectory::Lump>& lumps = directory_.lumps();
  for (uint32_t index = 0; index < lumps.size(); ++index) {
    if (lumps[index].size > 0) by_offset_.push_back(index);
  }
  std::stable_sort(by_offset_.begin(), by_offset_.end(), [&lumps](uint32_t left, uint32_t right) {
    return lumps[left].offset < lumps[right].offset;
  });
  uint64_t reach = 0;
  for (const uint32_t index : by_offset_) {
    reach = std::max(reach, static_cast<uint64_t>(lumps[index].offset) + lumps[index].size);
    reach_.push_back(reach);
  }
}

void LumpMarks::Count(uint64_t offset) {
  bool held = false;
  if (offset < WadDirectory::kHeaderSize) {
    places_[kHeader].Add(offset);
    held = true;
  }
  const uint64_t directory = directory_.directory_offset();
  if (offset >= directory && offset - directory < directory_.directory_size()) {
    places_[kDirectory].Add(offset);
    held = true;
  }
  // The lumps that begin at or before the offset, back to the first whose reach ends before it:
  // one lump in a file whose lumps do not overlap.
  const std::vector<WadDirectory::Lump>& lumps = directory_.lumps();
  size_t after = static_cast<size_t>(
      std::upper_bound(by_offset_.begin(), by_offset_.end(), offset,
                       [&lumps](uint64_t at, uint32_t index) { return at < lumps[index].offset; }) -
      by_offset_.begin());
  while (after > 0 && reach_[after - 1] > offset) {
    --after;
    const WadDirectory::Lump& lump = lumps[by_offset_[after]];
    if (offset - lump.offset < lump.size) {
      lumps_[by_offset_[after]].Add(offset);
      held = true;
    }
  }
  if (!held) places_[offset >= length_ ? kPastTheEnd : kBetweenLumps].Add(offset);
}

std::vector<LumpMarks::Row> LumpMarks::Rows() const {
  std::vector<Row> rows;
  for (size_t index = 0; index < lumps_.size(); ++index) {
    if (lumps_[index].marks > 0) rows.push_back({true, index, &lumps_[index]});
  }
  for (size_t place = 0; place < kPlaces; ++place) {
    if (places_[place].marks > 0) rows.push_back({false, place, &places_[place]});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& left, const Row& right) {
    return left.tally->first < right.tally->first;
  });
  return rows;
}

std::string LumpMarks::Text(std::string_view file_name, std::string_view prefix,
                            size_t most_lumps) const {
  const std::vector<Row> rows = Rows();
  const size_t touched = static_cast<size_t>(
      std::count_if(rows.begin(), rows.end(), [](const Row& row) { return row.lump; }));
  const std::string all = CountOf(lumps_.size(), "lump", "lumps") + " of " + std::string(file_name);
  std::string text;
  if (touched == 0) {
    text += WrapText(std::string(prefix) + "no mark in any of the " + all);
  } else {
    text += WrapText(std::string(prefix) + "marks in " + GroupedDigits(touched) + " of the " + all +
                     ":");
  }
  size_t shown = 0;
  for (const Row& row : rows) {
    if (!row.lump || shown == most_lumps) continue;
    ++shown;
    text +=
        WrapText("  " + directory_.lumps()[row.index].name + " (lump " + GroupedDigits(row.index) +
                     "): " + CountOf(row.tally->marks, "mark", "marks") + ", " +
                     OffsetsText(row.tally->first, row.tally->last),
                 "    ");
  }
  if (touched > shown) {
    text += "  and " + CountOf(touched - shown, "more lump", "more lumps") + "\n";
  }
  for (size_t place = 0; place < kPlaces; ++place) {
    const Tally& tally = places_[place];
    if (tally.marks == 0) continue;
    text += WrapText(std::string(prefix) + CountOf(tally.marks, "mark", "marks") +
                     std::string(kPlaceTexts[place]) + " (" + OffsetsText(tally.first, tally.last) +
                     ")");
  }
  return text;
}

std::string_view LumpMarks::TableHeader() {
  return "lump\tname\toffset\tsize\tmarks\tfirst\tlast\n";
}

std::string LumpMarks::Table() const {
  std::string table(TableHeader());
  for (const Row& row : Rows()) {
    if (row.lump) {
      const WadDirectory::Lump& lump = directory_.lumps()[row.index];
      table += std::to_string(row.index) + "\t" + lump.name + "\t" + std::to_string(lump.offset) +
               "\t" + std::to_string(lump.size);
    } else {
      table += "-\t" + std::string(kPlaceNames[row.index]);
      if (row.index == kHeader) {
        table += "\t0\t" + std::to_string(WadDirectory::kHeaderSize);
      } else if (row.index == kDirectory) {
        table += "\t" + std::to_string(directory_.directory_offset()) + "\t" +
                 std::to_string(directory_.directory_size());
      } else {
        table += "\t-\t-";
      }
    }
    table += "\t" + std::to_string(row.tally->marks) + "\t" + std::to_string(row.tally->first) +
             "\t" + std::to_string(row.tally->last) + "\n";
  }
  return table;
}

}  // namespace veldrim
