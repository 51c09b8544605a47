#include "hosts/command_line/misread_list_refusal.h"

#include "hosts/command_line/run_diagnostics.h"
#include "hosts/hosted/named_files.h"
#include "runtime/terminate_run.h"

namespace veldrim {

void MisreadListRefusal::RunStarted(RunTime& run_time) {
  run_time_ = &run_time;
  next_.RunStarted(run_time);
}

int MisreadListRefusal::WriteRefusal(const JoinedDigits& joined) { return Write(joined, ""); }

void MisreadListRefusal::Refuse(const JoinedDigits& joined, std::string_view progress) {
  TerminateRun(*run_time_, static_cast<uint8_t>(Write(joined, progress)));
}

int MisreadListRefusal::Write(const JoinedDigits& joined, std::string_view progress) {
  error_.Write("veldrim: " + MisreadListText(host_.HostName(kListDosPath), joined, windows_) +
               std::string(progress) + "\n");
  return kMisreadListExitCode;
}

std::string MisreadListText(std::string_view list_name, const JoinedDigits& joined, bool windows) {
  std::string what;
  std::string advice;
  switch (joined.joiner) {
    case '\n':
      what = "a line feed without a carriage return";
      advice = windows ? "run with --lf, or save the list with Windows (CR LF) line ends"
                       : "convert the line ends with sed 's/$/\\r/' or run with --lf";
      break;
    case '\t':
      what = "a tab";
      advice = windows ? "replace the tabs with commas"
                       : "separate fields with commas or spaces (tr '\\t' ',' replaces the tabs)";
      break;
    default:
      what = "a NUL byte";
      advice = windows ? "save the list as ANSI, not as Unicode (UTF-16)"
                       : "remove the NUL bytes with tr -d '\\0' (save a UTF-16 list as ASCII)";
      break;
  }
  return std::string(list_name) + " line " + std::to_string(joined.place.line) + ", record " +
         std::to_string(joined.place.record) + ", " +
         (joined.place.item == RunObserver::Item::kPosition ? "position" : "second value") + ": " +
         what + " joins " + QuotedField(joined.before) + " and " + QuotedField(joined.after) +
         " into one number; " + advice;
}

}  // namespace veldrim
