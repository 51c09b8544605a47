#pragma once

#include <optional>
#include <string>

#include "hosts/tool/host_account.h"
#include "runtime/run_observer.h"

namespace veldrim {

// Explains a run on standard error, beside the report that standard output keeps exactly: one line
// on what went wrong and where when a run fails, and warnings, each once, on lists that are read
// otherwise than their author most likely meant.
class RunDiagnostics final : public RunObserver {
 public:
  RunDiagnostics(const HostAccount& host, TextOutput& error) : host_(host), error_(error) {}

  void ListBegins(std::span<const uint8_t> bytes) override;
  void FieldRejected(const Place& place, std::string_view text, RunError error) override;
  void PositionBelowOne(const Place& place, std::string_view text) override;
  void DigitsJoined(uint32_t line, char joiner, std::string_view before,
                    std::string_view after) override;
  void ErrorRaised(RunError code, ErrorLocation location) override;

 private:
  // "white.dat line 3, record 3: " with the list's name as the host has it.
  std::string Where(const Place& place) const;
  std::string ListName() const;
  void Warn(const std::string& text);

  const HostAccount& host_;
  TextOutput& error_;
  // What the list said of the error about to be raised.
  std::optional<std::string> list_explanation_;
  // A position below 1 in this record: its write is refused next.
  std::optional<std::string> refused_position_;
  bool error_explained_ = false;
  bool warned_line_feed_ = false;
  bool warned_tab_ = false;
};

// A field's text for a message: at most 40 characters, control and other bytes beyond ASCII
// written as escapes, between double quotes.
std::string QuotedField(std::string_view text);

}  // namespace veldrim
