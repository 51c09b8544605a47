#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "hosts/command_line/misread_list_refusal.h"
#include "hosts/command_line/platform_wrappers.h"
#include "hosts/hosted/host_files.h"
#include "platform/dos_services.h"

namespace veldrim {

// The check of a list that can be read twice, a disk file, before the run, so that a misread list
// is refused before anything is written: the first field whose number a line feed, a tab or a NUL
// joins as the program's reader reads it over `host` with the wrappers that `reading` asks for
// (a dry run's is never stacked for the check), or nothing. A first scan of the list's bytes looks
// for what could join digits (MayJoinDigits); only where there is something does the program run
// over the list (FindJoinedDigits). A list that `files` does not find to be a disk file (a FIFO, a
// device) is not touched: the run's own listener refuses it at that field.
std::optional<JoinedDigits> CheckList(DosServices& host, const HostFiles& files,
                                      const WrapperOptions& reading);

// The first field of the list whose number a line feed, a tab or a NUL joins, as the program's
// reader reads it over `below` with the wrappers of the list's reading that the run would have
// (`reading`, without its dry run); nothing when there is none or the program's run ends before
// one. The pass opens nothing but the list, writes nothing, says nothing and returns.
std::optional<JoinedDigits> FindJoinedDigits(DosServices& below, const WrapperOptions& reading);

// The bytes that the first scan reads at a time: the largest DOS read, for the fewest reads and
// the fewest copies below.
inline constexpr size_t kListScanBlockSize = 0xFFFF;

// Whether the list at `path` holds a byte that could join digits: a line feed without a carriage
// return before it (not when `line_feeds_end_lines`), a tab or a NUL, before the first 1Ah; false
// also when it cannot be read.
bool MayJoinDigits(DosServices& below, std::string_view path, bool line_feeds_end_lines);

}  // namespace veldrim
