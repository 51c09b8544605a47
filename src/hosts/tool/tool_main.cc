#include "hosts/tool/tool_main.h"

#include "driver/run_program.h"
#include "hosts/tool/command_line.h"
#include "hosts/tool/dry_run_dos.h"
#include "hosts/tool/run_diagnostics.h"
#include "hosts/tool/run_watch.h"
#include "hosts/tool/tool_output.h"

namespace veldrim {

int RunTool(std::span<const std::string_view> arguments, bool windows, DosServices& host,
            HostAccount& account, TextOutput& output, TextOutput& error, MemoryShortage& shortage) {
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
  RunDiagnostics diagnostics(account, error, command_line.quiet);
  if (command_line.action == CommandLine::Action::kDryRun) {
    DryRunDos dry_run(host, account, tool_output);
    // The dry run's summary says what there is to say of the target.
    RunWatch watch(dry_run, account, error, diagnostics, {false, false});
    diagnostics.Watch(watch);
    RunProgram(watch, &diagnostics, &shortage);
  }
  // The summary was asked for, so -q leaves out the notices but not the summary.
  RunWatch watch(host, account, error, diagnostics, {!command_line.quiet, command_line.verbose});
  diagnostics.Watch(watch);
  RunProgram(watch, &diagnostics, &shortage);
}

}  // namespace veldrim
