#include "hosts/tool/tool_main.h"

#include "driver/run_program.h"
#include "hosts/tool/backup_dos.h"
#include "hosts/tool/command_line.h"
#include "hosts/tool/dry_run_dos.h"
#include "hosts/tool/run_diagnostics.h"
#include "hosts/tool/tool_output.h"

namespace veldrim {

int RunTool(std::span<const std::string_view> arguments, bool windows, DosServices& host,
            HostAccount& account, HostFiles& files, TextOutput& output, TextOutput& error,
            MemoryShortage& shortage) {
  ToolOutput tool_output(output, error);
  const CommandLine command_line = ParseCommandLine(arguments, windows);
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      return tool_output.WriteText(UsageText(windows));
    case CommandLine::Action::kVersion:
      return tool_output.WriteText(VersionText());
    case CommandLine::Action::kRefuse:
      error.Write(command_line.refusal);
      return kUsageExitCode;
    case CommandLine::Action::kRun:
    case CommandLine::Action::kDryRun:
      break;
  }
  files.NameFiles(command_line.files);
  if (command_line.backup) {
    if (const int refused = RefuseExistingBackup(account, files, error); refused != 0) {
      return refused;
    }
  }
  RunDiagnostics diagnostics(account, error);
  if (command_line.action == CommandLine::Action::kDryRun) {
    // A dry run changes nothing, so it has nothing to keep a copy of.
    if (command_line.backup) error.Write("veldrim: a dry run makes no backup\n");
    DryRunDos dry_run(host, account, tool_output);
    RunProgram(dry_run, &diagnostics, &shortage);
  }
  if (command_line.backup) {
    BackupDos backup(host, account, files, error);
    RunProgram(backup, &diagnostics, &shortage);
  }
  RunProgram(host, &diagnostics, &shortage);
}

}  // namespace veldrim
