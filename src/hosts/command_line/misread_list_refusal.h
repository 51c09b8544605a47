#pragma once

#include <cstdint>
#include <string>

#include "driver/run_program.h"
#include "hosts/hosted/host_account.h"
#include "hosts/hosted/text_output.h"
#include "runtime/run_observer.h"

namespace veldrim {

// The exit code of a run that refuses its list as misread.
inline constexpr uint8_t kMisreadListExitCode = 65;

// A field of the list whose number a line feed, a tab or a dropped NUL joins (what
// RunObserver::DigitsJoined tells), kept beyond the call.
struct JoinedDigits {
  RunObserver::Place place;
  char joiner = 0;
  std::string before;
  std::string after;
};

// Refuses a list that would be plainly misread, where the faithful run would read it as the list
// rules say: one line on standard error that names the field and says what to do, nothing on
// standard output, and exit code 65, before the run or at the run's normal end (every open file
// closed). It is the run's HostErrorSource, for the run time it ends, and hands RunStarted on to
// `next`. The fix is said in the words of Windows where `windows`.
class MisreadListRefusal final : public HostErrorSource {
 public:
  MisreadListRefusal(const HostAccount& host, TextOutput& error, HostErrorSource& next,
                     bool windows = false)
      : host_(host), error_(error), next_(next), windows_(windows) {}

  void RunStarted(RunTime& run_time) override;
  // Writes the refusal's line, for a list refused before the run; returns the exit code.
  int WriteRefusal(const JoinedDigits& joined);
  // `progress` says how far the run got ("; no byte was marked"), or is empty.
  // REQUIRES: the run has started.
  [[noreturn]] void Refuse(const JoinedDigits& joined, std::string_view progress);

 private:
  int Write(const JoinedDigits& joined, std::string_view progress);

  const HostAccount& host_;
  TextOutput& error_;
  HostErrorSource& next_;
  const bool windows_;
  RunTime* run_time_ = nullptr;
};

// The refusal's line without "veldrim: " and the line end: "white.dat line 1, record 1, second
// value: a line feed without a carriage return joins ...", with the fix in the words of Windows
// where `windows`.
std::string MisreadListText(std::string_view list_name, const JoinedDigits& joined,
                            bool windows = false);

}  // namespace veldrim
