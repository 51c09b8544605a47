#include "hosts/command_line/platform_wrappers.h"

namespace veldrim {
namespace {

DosServices& StackDryRun(DosServices& below, const DryRunHost* dry_run,
                         std::optional<DryRunDos>& wrapper) {
  if (dry_run == nullptr) return below;
  return wrapper.emplace(below, dry_run->account, dry_run->output, dry_run->marks, dry_run->files,
                         dry_run->lumps_table);
}

DosServices& StackLineFeeds(DosServices& below, bool line_feeds_end_lines,
                            std::optional<LineFeedListDos>& wrapper) {
  if (!line_feeds_end_lines) return below;
  return wrapper.emplace(below);
}

}  // namespace

WrapperOptions WrapperOptionsFor(const CommandLine& command_line, const DryRunHost& dry_run) {
  return {.line_feeds_end_lines = command_line.line_feeds_end_lines,
          .dry_run = command_line.action == CommandLine::Action::kDryRun ? &dry_run : nullptr};
}

PlatformWrappers::PlatformWrappers(DosServices& below, const WrapperOptions& options)
    : top_(StackLineFeeds(StackDryRun(below, options.dry_run, dry_run_),
                          options.line_feeds_end_lines, line_feeds_)) {}

}  // namespace veldrim
