#include "hosts/tool/tool_main.h"

#include "driver/run_program.h"
#include "hosts/tool/command_line.h"
#include "hosts/tool/dry_run_dos.h"
#include "hosts/tool/run_diagnostics.h"

namespace veldrim {

int RunTool(std::span<const std::string_view> arguments, bool windows, DosServices& host,
            HostAccount& account, TextOutput& output, TextOutput& error) {
  const CommandLine command_line = ParseCommandLine(arguments, windows);
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      output.Write(UsageText(windows));
      return 0;
    case CommandLine::Action::kVersion:
      output.Write(VersionText());
      return 0;
    case CommandLine::Action::kRefuse:
      error.Write(RefusalText(command_line.refused_argument));
      return kUsageExitCode;
    case CommandLine::Action::kRun:
    case CommandLine::Action::kDryRun:
      break;
  }
  RunDiagnostics diagnostics(account, error);
  if (command_line.action == CommandLine::Action::kDryRun) {
    DryRunDos dry_run(host, account);
    RunProgram(dry_run, &diagnostics);
  }
  RunProgram(host, &diagnostics);
}

}  // namespace veldrim
