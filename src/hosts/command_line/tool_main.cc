#include "hosts/command_line/tool_main.h"

#include <optional>

#include "driver/run_program.h"
#include "hosts/command_line/command_line.h"
#include "hosts/command_line/list_check.h"
#include "hosts/command_line/marks_found.h"
#include "hosts/command_line/misread_list_refusal.h"
#include "hosts/command_line/platform_wrappers.h"
#include "hosts/command_line/progress_line.h"
#include "hosts/command_line/record_explanations.h"
#include "hosts/command_line/run_diagnostics.h"
#include "hosts/command_line/run_listeners.h"
#include "hosts/command_line/run_progress.h"
#include "hosts/command_line/run_watch.h"
#include "hosts/command_line/target_backup.h"
#include "hosts/command_line/tool_output.h"

namespace veldrim {
namespace {

// The run over `below`, with the wrappers that `wrappers` asks for, its facts told to `listeners`.
[[noreturn]] void RunWithWrappers(DosServices& below, const WrapperOptions& wrappers,
                                  RunListeners& listeners, MisreadListRefusal& refusal) {
  const PlatformWrappers stack(below, wrappers);
  RunProgram(stack.top(), &listeners, &refusal);
}

}  // namespace

int RunTool(std::span<const std::string_view> arguments, bool windows, DosServices& host,
            HostAccount& account, HostFiles& files, TextOutput& plain_output,
            TextOutput& plain_error, MemoryShortage& shortage,
            const std::function<void(std::optional<unsigned>)>& take_jobs,
            const ProgressTerminal* terminal) {
  // Every text of the tool clears the progress line first.
  ProgressLine progress_line(plain_error);
  AfterProgressLine output(progress_line, plain_output);
  AfterProgressLine error(progress_line, plain_error);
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
  if (take_jobs) take_jobs(command_line.jobs);
  if (command_line.backup) {
    if (const int refused = RefuseExistingBackup(account, files, error); refused != 0) {
      return refused;
    }
  }
  MisreadListRefusal refusal(account, error, shortage, windows);
  const bool dry_run = command_line.action == CommandLine::Action::kDryRun;
  RunDiagnostics diagnostics(account, error, refusal,
                             {command_line.quiet, windows, command_line.backup, dry_run});
  // A dry run changes nothing, so it has nothing to keep a copy of.
  if (dry_run && command_line.backup && !command_line.quiet) {
    error.Write("veldrim: a dry run makes no backup\n");
  }
  // The dry run and -v find what the marks find with one listener, which the dry run's summary
  // reads; the check pass stands on the same wrappers as the run.
  MarksFound marks(account);
  // -q leaves the files beside a created target unnamed, in the summary too.
  const HostFiles* beside = command_line.quiet ? nullptr : &files;
  const DryRunHost dry_run_host{account, tool_output, marks, beside, command_line.lumps};
  const WrapperOptions wrappers = WrapperOptionsFor(command_line, dry_run_host);
  // --explain explains a misread list up to its refused field, so the run refuses it there.
  const ListCheck check = command_line.explain ? ListCheck{} : CheckList(host, files, wrappers);
  if (check.joined) return refusal.WriteRefusal(*check.joined);
  diagnostics.ListChecked(check);
  // Each feature hears the facts in this order: the backup first, before anything is written.
  RunListeners listeners;
  std::optional<TargetBackup> backup;
  if (command_line.backup && !dry_run) {
    listeners.Add(backup.emplace(host, account, files, error, command_line.quiet));
  }
  // The explanation hands the marks' facts to `marks` itself, and comes before the diagnostics so
  // that a refused field has its line before the refusal ends the run.
  std::optional<RecordExplanations> explanations;
  if (command_line.explain) listeners.Add(explanations.emplace(marks, tool_output));
  listeners.Add(diagnostics);
  if ((dry_run || command_line.verbose) && !command_line.explain) listeners.Add(marks);
  // The dry run's summary says what there is to say of the target. The summary was asked for, so
  // -q leaves out the notices but not the summary.
  RunWatch watch(account, error, &marks, {!command_line.quiet, command_line.verbose}, beside);
  if (!dry_run) listeners.Add(watch);
  std::optional<RunProgress> progress;
  if (terminal != nullptr && !command_line.quiet) {
    listeners.Add(progress.emplace(account, progress_line, SteadyClock()));
    if (terminal->watch_pass) terminal->watch_pass(&*progress);
  }
  RunWithWrappers(host, wrappers, listeners, refusal);
}

}  // namespace veldrim
