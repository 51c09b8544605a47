#pragma once

#include <optional>
#include <string>
#include <utility>

#include "hosts/hosted/host_account.h"

namespace veldrim {

// The account that a host keeps of its failed file calls, for the diagnostics: the call that
// failed last and why, in the host's own terms. The host notes each failure as it meets it and
// forgets it when a later open, create, read or write succeeds.
class FailureAccount : public HostAccount {
 public:
  std::optional<HostFailure> LastFailure() const final { return last_failure_; }

 protected:
  ~FailureAccount() = default;

  void NoteFailure(std::string file, std::string reason) {
    last_failure_ = HostFailure{std::move(file), std::move(reason)};
  }
  void ForgetFailure() { last_failure_.reset(); }

 private:
  std::optional<HostFailure> last_failure_;
};

}  // namespace veldrim
