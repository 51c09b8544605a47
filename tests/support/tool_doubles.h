#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "driver/run_program.h"
#include "hosts/hosted/host_account.h"
#include "hosts/hosted/text_output.h"

// Stand-ins for what the command-line tool's wrappers ask of their host, for the tests that run
// those wrappers over the simulated DOS.
namespace veldrim::testing {

// The simulated DOS names its files as DOS does.
class DosNames final : public HostAccount {
 public:
  std::optional<HostFailure> LastFailure() const override { return std::nullopt; }
  std::string HostName(std::string_view dos_path) const override {
    return std::string(dos_path.substr(3));
  }
};

// An output that keeps what is written to it.
class KeptOutput final : public TextOutput {
 public:
  std::optional<std::string> Write(std::string_view text) override {
    written += text;
    return std::nullopt;
  }

  std::string written;
};

// The run's errors are its own; the refusal of a misread list only needs the run time. Counts the
// runs it is told of.
class NoHostErrors final : public HostErrorSource {
 public:
  void RunStarted(RunTime& /*run_time*/) override { ++runs; }

  int runs = 0;
};

}  // namespace veldrim::testing
