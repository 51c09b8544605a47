#include "hosts/command_line/list_check.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "driver/list_pass.h"
#include "hosts/command_line/joiner_scan.h"
#include "hosts/command_line/list_shape_scan.h"
#include "hosts/command_line/platform_wrappers.h"
#include "hosts/command_line/text_after_number.h"
#include "hosts/hosted/named_files.h"

namespace veldrim {
namespace {

// Keeps what the pass tells beyond the call.
class PassKeeper final : public JoinListener {
 public:
  explicit PassKeeper(const ListCandidates& wanted) : wanted_(wanted) {}

  void DigitsJoined(const Place& place, char joiner, std::string_view before,
                    std::string_view after) override {
    joined = JoinedDigits{place, joiner, std::string(before), std::string(after)};
  }
  bool WantsFieldTexts() const override { return wanted_.pairs || wanted_.text; }
  void FieldRead(const Place& place, std::string_view text) override {
    findings.FieldRead(place, text);
  }
  bool HeardEnough() const override { return findings.Found(wanted_); }

  std::optional<JoinedDigits> joined;
  FieldFindings findings;

 private:
  const ListCandidates wanted_;
};

}  // namespace

void FieldFindings::FieldRead(const RunObserver::Place& place, std::string_view text) {
  const NumericTarget target =
      place.item == RunObserver::Item::kPosition ? NumericTarget::kLong : NumericTarget::kInteger;
  // The run ends at a field that fails: it ends no record, and the list does not end after it.
  if (failed_ || ConvertNumericField(text, target).error != RunError::kNone) {
    failed_ = true;
    return;
  }
  pairs_.FieldRead(place, text);
  if (number_text_) return;
  if (std::optional<std::string> reading = TextAfterNumber(text, target)) {
    number_text_ = NumberText{place.line, std::move(*reading)};
  }
}

std::optional<LinePairs::Finding> FieldFindings::PairsAtListEnd() const {
  return failed_ ? pairs_.first() : pairs_.AtListEnd();
}

bool FieldFindings::Found(const ListCandidates& wanted) const {
  return !wanted.joiner && (!wanted.pairs || pairs_.first()) && (!wanted.text || number_text_);
}

ListCandidates ScanList(DosServices& below, std::string_view path, bool line_feeds_end_lines) {
  ListCandidates candidates;
  const DosResult<uint16_t> opened = below.OpenHandle(path, kAccessCodeRead);
  if (opened.failed()) return candidates;
  // Every byte is read into it before it is looked at.
  const std::unique_ptr<uint8_t[]> block =
      std::make_unique_for_overwrite<uint8_t[]>(kListScanBlockSize);
  JoinerScan joiners(line_feeds_end_lines);
  ListShapeScan shapes(line_feeds_end_lines);
  for (;;) {
    const DosResult<uint16_t> read =
        below.ReadHandle(opened.value, std::span<uint8_t>(block.get(), kListScanBlockSize));
    if (read.failed() || read.value == 0) break;
    const std::span<const uint8_t> bytes(block.get(), read.value);
    const JoinerScan::Outcome outcome = joiners.Scan(bytes);
    candidates.joiner = outcome == JoinerScan::Outcome::kJoiner;
    // The pass that decides a joiner reads everything there is to find.
    if (candidates.joiner) break;
    if (!shapes.done()) shapes.Scan(bytes);
    if (outcome == JoinerScan::Outcome::kEnd) break;
  }
  shapes.Finish();
  candidates.pairs = shapes.found().pairs;
  candidates.text = shapes.found().text;
  // Only read: nothing depends on the close.
  static_cast<void>(below.CloseHandle(opened.value));
  return candidates;
}

ListCheck FindMisreadings(DosServices& below, const WrapperOptions& reading,
                          const ListCandidates& wanted) {
  // The dry run would change nothing here: the pass writes nothing of its own.
  WrapperOptions list_reading = reading;
  list_reading.dry_run = nullptr;
  const PlatformWrappers wrappers(below, list_reading);
  PassKeeper keeper(wanted);
  ListCheck check;
  check.checked = true;
  if (RunListPass(wrappers.top(), keeper)) check.joined = keeper.joined;
  check.pairs = keeper.findings.pairs().first();
  check.pairs_at_end = keeper.findings.PairsAtListEnd();
  check.number_text = keeper.findings.number_text();
  return check;
}

ListCheck CheckList(DosServices& host, const HostFiles& files, const WrapperOptions& reading) {
  if (!files.IsDiskFile(kListDosPath)) return {};
  const ListCandidates candidates = ScanList(host, kListDosPath, reading.line_feeds_end_lines);
  if (!candidates.any()) {
    ListCheck nothing;
    nothing.checked = true;
    return nothing;
  }
  return FindMisreadings(host, reading, candidates);
}

}  // namespace veldrim
