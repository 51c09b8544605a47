#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "hosts/command_line/progress_line.h"
#include "hosts/hosted/host_account.h"
#include "hosts/hosted/pass_progress.h"
#include "runtime/run_observer.h"

namespace veldrim {

// The time as the progress of a run reads it, in milliseconds from any start.
class ProgressClock {
 public:
  virtual uint64_t Milliseconds() = 0;

 protected:
  ~ProgressClock() = default;
};

// The system's steady clock.
ProgressClock& SteadyClock();

// What a host whose standard error is a terminal gives a long run's progress: its pass over the
// whole list, where it has one, takes the listener of its counts here (none: no longer).
struct ProgressTerminal {
  std::function<void(PassProgress*)> watch_pass;
};

// Listens to a run, and to the host's pass over the whole list, for how far the run has come, and
// once the run has taken more than a second shows it on the terminal, about four times a second
// until the run ends: "veldrim: 41,503,112 of about 100,000,000 records (41 %), 7.6 M marks/s,
// 8 s left" for a list of known length, "veldrim: 1,204 records, 310 marks/s" for one read as it
// comes (a FIFO). The clock is read once a piece of the pass, and record by record only every so
// many facts: fewer, the faster they come.
class RunProgress final : public RunObserver, public PassProgress {
 public:
  RunProgress(HostAccount& account, ProgressLine& line, ProgressClock& clock);

  void ListOpened(uint16_t handle, bool character_device) override;
  void ListRead(std::span<const uint8_t> bytes) override;
  void MarksBegin(std::span<const uint32_t> offsets) override;
  void PlainRecordsMarked(uint32_t records, int32_t last_position) override;
  void ErrorRaised(RunError code, ErrorLocation location) override;
  void RunEnds(uint8_t exit_code) override;

  void PassCounted(const PassCounts& counts) override;

  // The line for the counts so far, `elapsed` milliseconds into the run.
  std::string Text(uint64_t elapsed) const;

 private:
  // A fact that counts: now and then, the clock is read.
  void Counted() {
    if (--countdown_ == 0) Check();
  }
  void Check();
  void ShowAt(uint64_t now);
  // What the pass told is of the run only where the pass marked records.
  void SettlePass();
  void End();

  HostAccount& account_;
  ProgressLine& line_;
  ProgressClock& clock_;
  const uint64_t start_;
  std::optional<uint64_t> list_length_;  // none: a list read as it comes

  PassCounts pass_;
  bool pass_settled_ = false;
  uint64_t marks_ = 0;       // handed to the platform record by record
  uint64_t list_bytes_ = 0;  // read record by record

  uint32_t stride_ = 1;  // the facts between two readings of the clock
  uint32_t countdown_ = 1;
  uint64_t checked_at_ = 0;
  std::optional<uint64_t> shown_at_;
  bool ended_ = false;
};

}  // namespace veldrim
