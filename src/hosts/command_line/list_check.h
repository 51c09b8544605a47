#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/command_line/line_pairs.h"
#include "hosts/command_line/misread_list_refusal.h"
#include "hosts/command_line/platform_wrappers.h"
#include "hosts/hosted/host_files.h"
#include "platform/dos_services.h"
#include "runtime/run_observer.h"

namespace veldrim {

// A field whose number the conversion reads with a letter after it ("64h"), kept beyond the call.
struct NumberText {
  uint32_t line = 0;
  std::string reading;  // "64h reads as 64; hexadecimal is written &H64"
};

// What the check of a list before the run finds, as the program's reader reads the list.
struct ListCheck {
  // The list was read whole before the run, so the run need not look for what follows.
  bool checked = false;
  // The first field whose number a line feed, a tab or a NUL joins.
  std::optional<JoinedDigits> joined;
  // The first line that does not hold one pair of fields, found before the list's end.
  std::optional<LinePairs::Finding> pairs;
  // The same where the list ends before a record's second value (LinePairs::AtListEnd).
  std::optional<LinePairs::Finding> pairs_at_end;
  // The first field with a letter after its number.
  std::optional<NumberText> number_text;
};

// What the first scan of a list's bytes finds that the program's reading must decide.
struct ListCandidates {
  bool joiner = false;  // a byte that could join digits
  bool pairs = false;   // a line that may not hold one pair of fields
  bool text = false;    // a letter that may stand after a number
  bool any() const { return joiner || pairs || text; }
};

// Keeps what the fields that the program's reader tells of show, for ListCheck: the first line
// that does not hold one pair of fields, and the first letter after a number. A field whose
// conversion fails ends the run, and is not counted.
class FieldFindings {
 public:
  void FieldRead(const RunObserver::Place& place, std::string_view text);
  // Whether everything of `wanted` but a join has been found.
  bool Found(const ListCandidates& wanted) const;
  const LinePairs& pairs() const { return pairs_; }
  // LinePairs::AtListEnd, unless a field failed.
  std::optional<LinePairs::Finding> PairsAtListEnd() const;
  const std::optional<NumberText>& number_text() const { return number_text_; }

 private:
  LinePairs pairs_;
  std::optional<NumberText> number_text_;
  bool failed_ = false;
};

// The check of a list that can be read twice, a disk file, before the run, so that a misread list
// is refused before anything is written, and its warnings come before the first mark: as the
// program's reader reads it over `host` with the wrappers that `reading` asks for (a dry run's is
// never stacked for the check). A first scan of the list's bytes looks for what could be misread
// (ScanList); only where there is something does the program run over the list
// (FindMisreadings). A list that `files` does not find to be a disk file (a FIFO, a device) is not
// touched, and not `checked`: the run's own listeners read it at each field.
ListCheck CheckList(DosServices& host, const HostFiles& files, const WrapperOptions& reading);

// What the program's reader reads of the list over `below`, with the wrappers of the list's
// reading that the run would have (`reading`, without its dry run), of what `wanted` asks for:
// the first join ends the pass, and so does the last finding that is wanted but a join. The pass
// opens nothing but the list, writes nothing, says nothing and returns.
ListCheck FindMisreadings(DosServices& below, const WrapperOptions& reading,
                          const ListCandidates& wanted);

// The bytes that the first scan reads at a time: the largest DOS read, for the fewest reads and
// the fewest copies below.
inline constexpr size_t kListScanBlockSize = 0xFFFF;

// What the bytes of the list at `path` hold that could be misread, before the first 1Ah: a line
// feed without a carriage return before it (not when `line_feeds_end_lines`), a tab or a NUL; a
// line that may not be one pair of fields; a letter that may follow a number. Nothing when it
// cannot be read. The scan ends at the first byte that could join digits, which the program's
// reading decides whole.
ListCandidates ScanList(DosServices& below, std::string_view path, bool line_feeds_end_lines);

}  // namespace veldrim
