#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "driver/run_program.h"
#include "hosts/hosted/host_account.h"
#include "hosts/hosted/text_output.h"

namespace veldrim {

// No allocation can end the process with an exception or an abort while this lives: it is the
// process's new-handler. Once a run has started, a shortage is the run's error 7 "Out of memory",
// reported and ended as every error is; a reserve taken at the start is given back first, so that
// the diagnostics, the report and the closing of the files still find memory. Outside a run a
// shortage is one line on standard error, "veldrim: out of memory", and exit code 7.
// REQUIRES: at most one lives at a time.
class MemoryShortage final : public HostErrorSource {
 public:
  // `error` is standard error; its Write must not allocate while it succeeds.
  explicit MemoryShortage(TextOutput& error);
  ~MemoryShortage();
  MemoryShortage(const MemoryShortage&) = delete;
  MemoryShortage& operator=(const MemoryShortage&) = delete;

  void RunStarted(RunTime& run_time) override;

 private:
  // Enough for a report's diagnostics and the closing of the files.
  static constexpr size_t kReserveSize = size_t{64} * 1024;

  [[noreturn]] static void Handle();

  TextOutput& error_;
  std::new_handler previous_;
  std::unique_ptr<char[]> reserve_;
  RunTime* run_time_ = nullptr;
  bool raised_ = false;  // the run's error 7
  bool told_ = false;    // the line on standard error
};

}  // namespace veldrim
