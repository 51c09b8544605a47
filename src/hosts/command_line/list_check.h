#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "hosts/command_line/misread_list_refusal.h"
#include "platform/dos_services_wrapper.h"

namespace veldrim {

// Checks a list that can be read twice, a disk file, when the run opens it, so that a misread list
// is refused before anything is written. A first pass over its bytes looks for what could join
// digits: a line feed without a carriage return before it (not when `line_feeds_end_lines`, where
// a LineFeedListDos above serves the list), a tab or a NUL, before the first 1Ah. Only where there
// is one does a second pass run the program itself over the list, on a platform that opens nothing
// else and writes nothing, so that its reader decides as it always does; the first field it tells
// of as joined refuses the list through `refusal`. A list read once (a FIFO, a device) is left to
// the run's own observer, which refuses it at that field.
class ListCheckDos final : public DosServicesWrapper<ListCheckDos> {
 public:
  ListCheckDos(DosServices& target, bool line_feeds_end_lines, MisreadListRefusal& refusal)
      : DosServicesWrapper(target),
        line_feeds_end_lines_(line_feeds_end_lines),
        refusal_(refusal) {}

  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override;

 private:
  bool line_feeds_end_lines_;
  MisreadListRefusal& refusal_;
  bool checked_ = false;
};

// The first field of the list whose number a line feed, a tab or a NUL joins, as the program's
// reader reads it over `below` (with line feeds as line ends when asked); nothing when there is
// none or the program's run ends before one. That run opens nothing but the list, writes nothing
// and says nothing.
std::optional<JoinedDigits> FindJoinedDigits(DosServices& below, bool line_feeds_end_lines);

// The bytes that the first pass reads at a time: the largest DOS read, for the fewest reads and
// the fewest copies below.
inline constexpr size_t kListScanBlockSize = 0xFFFF;

// Whether the list at `path` holds a byte that could join digits, as ListCheckDos's first pass
// looks for them; false also when it cannot be read.
bool MayJoinDigits(DosServices& below, std::string_view path, bool line_feeds_end_lines);

}  // namespace veldrim
