#pragma once

#include <optional>

#include "hosts/command_line/command_line.h"
#include "hosts/command_line/dry_run_dos.h"
#include "hosts/command_line/line_feed_list_dos.h"
#include "hosts/command_line/tool_output.h"
#include "hosts/hosted/host_account.h"
#include "platform/dos_services.h"

namespace veldrim {

// What a dry run needs: its host's account of files, where its summary goes, and the listener
// that finds what its marks would do.
struct DryRunHost {
  HostAccount& account;
  ToolOutput& output;
  const MarksFound& marks;
  const HostFiles* files;  // none: say nothing of the files beside a target that would be created
  bool lumps_table;        // the table of the lumps marked instead of the summary (--lumps)
};

// How the platform of a run serves it otherwise than the host does.
struct WrapperOptions {
  // A line feed alone ends a line of the list (--lf).
  bool line_feeds_end_lines = false;
  // The run changes nothing, and says what it would have done (-n); none for a run that writes.
  const DryRunHost* dry_run = nullptr;
};

// The wrappers that `command_line` asks for, with the dry run's host where it asks for a dry run.
WrapperOptions WrapperOptionsFor(const CommandLine& command_line, const DryRunHost& dry_run);

// The wrappers that change what the platform does, as `options` asks for them, stacked over
// `below`: the dry run, and above it the line-feed reading of the list. The check pass and the run
// stand on the same stack. Serves as the platform of the run, through `top()`, while it lives.
class PlatformWrappers {
 public:
  PlatformWrappers(DosServices& below, const WrapperOptions& options);
  // The wrappers refer to each other.
  PlatformWrappers(const PlatformWrappers&) = delete;
  PlatformWrappers& operator=(const PlatformWrappers&) = delete;

  // The platform of the run: the highest wrapper, or `below` itself where none is asked for.
  DosServices& top() const { return top_; }

 private:
  std::optional<DryRunDos> dry_run_;
  std::optional<LineFeedListDos> line_feeds_;
  DosServices& top_;
};

}  // namespace veldrim
