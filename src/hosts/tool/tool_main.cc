#include "hosts/tool/tool_main.h"

#include <optional>

#include "driver/run_program.h"
#include "hosts/tool/command_line.h"
#include "hosts/tool/dry_run_dos.h"
#include "hosts/tool/line_feed_list_dos.h"
#include "hosts/tool/list_check.h"
#include "hosts/tool/misread_list_refusal.h"
#include "hosts/tool/run_diagnostics.h"
#include "hosts/tool/tool_output.h"

namespace veldrim {

int RunTool(std::span<const std::string_view> arguments, bool windows, DosServices& host,
            HostAccount& account, TextOutput& output, TextOutput& error,
            MemoryShortage& shortage) {
  ToolOutput tool_output(output, error);
  const CommandLine command_line = ParseCommandLine(arguments, windows);
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      return tool_output.WriteText(UsageText(windows));
    case CommandLine::Action::kVersion:
      return tool_output.WriteText(VersionText());
    case CommandLine::Action::kRefuse:
      error.Write(RefusalText(command_line.refused_argument));
      return kUsageExitCode;
    case CommandLine::Action::kRun:
    case CommandLine::Action::kDryRun:
      break;
  }
  MisreadListRefusal refusal(account, error, shortage);
  RunDiagnostics diagnostics(account, error, refusal);
  std::optional<DryRunDos> dry_run;
  if (command_line.action == CommandLine::Action::kDryRun) {
    dry_run.emplace(host, account, tool_output);
  }
  const bool line_feeds_end_lines = command_line.line_feeds_end_lines;
  ListCheckDos checked(dry_run ? *dry_run : host, line_feeds_end_lines, refusal);
  LineFeedListDos line_feeds(checked);
  RunProgram(line_feeds_end_lines ? static_cast<DosServices&>(line_feeds) : checked, &diagnostics,
             &refusal);
}

}  // namespace veldrim
