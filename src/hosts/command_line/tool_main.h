#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "hosts/command_line/memory_shortage.h"
#include "hosts/command_line/run_progress.h"
#include "hosts/hosted/host_account.h"
#include "hosts/hosted/host_files.h"
#include "hosts/hosted/text_output.h"
#include "platform/dos_services.h"

namespace veldrim {

// The program as a command-line tool on a host that has arguments and standard error: the usage,
// the version and a refused argument are answered without touching a file, and return the exit
// code, as do a backup and a misread list file that are refused before the run; a run, or a dry
// run, ends in the host's terminate and never returns. `arguments` leave out the program's name;
// `windows` also takes "/?" for the usage. The host takes the run's files from `files`, tells
// there whether the list is a disk file, and copies the target there for a backup. A shortage of
// memory during the run is raised in it through `shortage`. A host that can mark on several
// threads hears the number that -j asks for (none: as many as help) through `take_jobs`, before
// the run; without it, -j is taken and ignored. A host whose standard error is a terminal gives
// `terminal`, where a long run shows how far it has come, unless -q.
// REQUIRES: the host's standard handles are open.
int RunTool(std::span<const std::string_view> arguments, bool windows, DosServices& host,
            HostAccount& account, HostFiles& files, TextOutput& output, TextOutput& error,
            MemoryShortage& shortage,
            const std::function<void(std::optional<unsigned>)>& take_jobs = {},
            const ProgressTerminal* terminal = nullptr);

}  // namespace veldrim
