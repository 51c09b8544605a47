#include "hosts/command_line/list_check.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "driver/list_pass.h"
#include "hosts/command_line/joiner_scan.h"
#include "hosts/command_line/platform_wrappers.h"
#include "hosts/hosted/named_files.h"

namespace veldrim {
namespace {

// Keeps the join that the pass tells of beyond the call.
class JoinKeeper final : public JoinListener {
 public:
  void DigitsJoined(const Place& place, char joiner, std::string_view before,
                    std::string_view after) override {
    joined = JoinedDigits{place, joiner, std::string(before), std::string(after)};
  }

  std::optional<JoinedDigits> joined;
};

}  // namespace

bool MayJoinDigits(DosServices& below, std::string_view path, bool line_feeds_end_lines) {
  const DosResult<uint16_t> opened = below.OpenHandle(path, kAccessCodeRead);
  if (opened.failed()) return false;
  // Every byte is read into it before it is looked at.
  const std::unique_ptr<uint8_t[]> block =
      std::make_unique_for_overwrite<uint8_t[]>(kListScanBlockSize);
  JoinerScan scan(line_feeds_end_lines);
  JoinerScan::Outcome outcome = JoinerScan::Outcome::kNothing;
  while (outcome == JoinerScan::Outcome::kNothing) {
    const DosResult<uint16_t> read =
        below.ReadHandle(opened.value, std::span<uint8_t>(block.get(), kListScanBlockSize));
    if (read.failed() || read.value == 0) break;
    outcome = scan.Scan(std::span<const uint8_t>(block.get(), read.value));
  }
  // Only read: nothing depends on the close.
  static_cast<void>(below.CloseHandle(opened.value));
  return outcome == JoinerScan::Outcome::kJoiner;
}

std::optional<JoinedDigits> FindJoinedDigits(DosServices& below, const WrapperOptions& reading) {
  // The dry run would change nothing here: the pass writes nothing of its own.
  WrapperOptions list_reading = reading;
  list_reading.dry_run = nullptr;
  const PlatformWrappers wrappers(below, list_reading);
  JoinKeeper keeper;
  if (!RunListPass(wrappers.top(), keeper)) return std::nullopt;
  return keeper.joined;
}

std::optional<JoinedDigits> CheckList(DosServices& host, const HostFiles& files,
                                      const WrapperOptions& reading) {
  if (!files.IsDiskFile(kListDosPath) ||
      !MayJoinDigits(host, kListDosPath, reading.line_feeds_end_lines)) {
    return std::nullopt;
  }
  return FindJoinedDigits(host, reading);
}

}  // namespace veldrim
