#include "hosts/command_line/run_progress.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "hosts/command_line/mark_tally.h"
#include "hosts/command_line/wrapped_text.h"

namespace veldrim {
namespace {

// The run shows nothing before this, and then a new line as often as this.
constexpr uint64_t kQuietStart = 1000;
constexpr uint64_t kShowEvery = 250;
// The clock is read about this often record by record: often enough for the line to keep its
// pace, and with at most kMostStride facts between two readings.
constexpr uint64_t kCheckEvery = 50;
constexpr uint32_t kMostStride = 4096;

class SystemSteadyClock final : public ProgressClock {
 public:
  uint64_t Milliseconds() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
};

// "7.6 M", "12.3 k", "310": a rate in a few digits.
std::string RateText(uint64_t per_second) {
  const auto tenths = [](uint64_t number, uint64_t unit) {
    const uint64_t in_tenths = (number * 10 + unit / 2) / unit;
    return std::to_string(in_tenths / 10) + "." + std::to_string(in_tenths % 10);
  };
  if (per_second >= 1'000'000) return tenths(per_second, 1'000'000) + " M";
  if (per_second >= 10'000) return tenths(per_second, 1'000) + " k";
  return GroupedDigits(per_second);
}

// "8 s", "3 min", "2 h": the time left, rounded up, in the largest unit that keeps it readable.
std::string TimeText(uint64_t seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s";
  const uint64_t minutes = (seconds + 59) / 60;
  if (minutes < 120) return std::to_string(minutes) + " min";
  return std::to_string((minutes + 59) / 60) + " h";
}

// `number` rounded to two significant digits, and no lower than `at_least`: an estimate should not
// claim more digits than it has.
uint64_t Rounded(uint64_t number, uint64_t at_least) {
  uint64_t unit = 1;
  while (number / unit >= 100) unit *= 10;
  const uint64_t rounded = (number + unit / 2) / unit * unit;
  return std::max(rounded, at_least);
}

}  // namespace

ProgressClock& SteadyClock() {
  static SystemSteadyClock clock;
  return clock;
}

RunProgress::RunProgress(HostAccount& account, ProgressLine& line, ProgressClock& clock)
    : account_(account), line_(line), clock_(clock), start_(clock.Milliseconds()) {
  checked_at_ = start_;
}

void RunProgress::ListOpened(uint16_t handle, bool character_device) {
  if (!character_device) list_length_ = account_.FileLength(handle);
  if (list_length_ == 0) list_length_.reset();
}

void RunProgress::ListRead(std::span<const uint8_t> bytes) {
  SettlePass();
  list_bytes_ += bytes.size();
}

void RunProgress::MarksBegin(std::span<const uint32_t> offsets) {
  SettlePass();
  marks_ += offsets.size();
  Counted();
}

void RunProgress::PlainRecordsMarked(uint32_t records, int32_t /*last_position*/) {
  pass_.records_parsed = records;
  pass_.marks_stored = records;
  pass_settled_ = true;
}

void RunProgress::ErrorRaised(RunError /*code*/, ErrorLocation /*location*/) { End(); }

void RunProgress::RunEnds(uint8_t /*exit_code*/) { End(); }

void RunProgress::PassCounted(const PassCounts& counts) {
  pass_ = counts;
  if (ended_) return;
  const uint64_t now = clock_.Milliseconds();
  if (now - start_ > kQuietStart && (!shown_at_ || now - *shown_at_ >= kShowEvery)) ShowAt(now);
}

void RunProgress::SettlePass() {
  if (pass_settled_) return;
  // A pass that marked nothing leaves every record to be read one by one, from the first.
  pass_ = {};
  pass_settled_ = true;
}

void RunProgress::Check() {
  const uint64_t now = clock_.Milliseconds();
  // Fewer readings where the facts come fast, more where they come slowly.
  if (now - checked_at_ < kCheckEvery) {
    stride_ = std::min(stride_ * 2, kMostStride);
  } else if (now - checked_at_ > 2 * kCheckEvery && stride_ > 1) {
    stride_ /= 2;
  }
  countdown_ = stride_;
  checked_at_ = now;
  if (ended_ || now - start_ <= kQuietStart) return;
  if (!shown_at_ || now - *shown_at_ >= kShowEvery) ShowAt(now);
}

void RunProgress::ShowAt(uint64_t now) {
  shown_at_ = now;
  std::string text = Text(now - start_);
  // A line as wide as the terminal would move the cursor to the next one.
  if (text.size() >= kLineWidth) text.erase(0, std::string_view("veldrim: ").size());
  if (text.size() >= kLineWidth) text.resize(kLineWidth - 1);
  line_.Show(text);
}

std::string RunProgress::Text(uint64_t elapsed) const {
  const uint64_t records = pass_.records_parsed + marks_;
  const uint64_t marks = pass_.marks_stored + marks_;
  const uint64_t bytes = pass_.list_bytes + list_bytes_;
  std::string text = "veldrim: " + GroupedDigits(records);
  const bool share_known = list_length_.has_value() && bytes > 0;
  if (share_known) {
    const uint64_t length = std::max(*list_length_, bytes);
    // In floating point: a long list's records times its length overflow 64 bits.
    const double estimate =
        static_cast<double>(records) * static_cast<double>(length) / static_cast<double>(bytes);
    text += " of about " + GroupedDigits(Rounded(static_cast<uint64_t>(estimate), records));
  }
  text += records == 1 && !share_known ? " record" : " records";
  if (share_known) {
    text += " (" + std::to_string(bytes * 100 / std::max(*list_length_, bytes)) + " %)";
  }
  text += ", " + RateText(marks * 1000 / std::max<uint64_t>(elapsed, 1)) + " marks/s";
  if (share_known && bytes < *list_length_) {
    const double left = static_cast<double>(elapsed) * static_cast<double>(*list_length_ - bytes) /
                        static_cast<double>(bytes);
    text += ", " + TimeText((static_cast<uint64_t>(left) + 999) / 1000) + " left";
  }
  return text;
}

void RunProgress::End() {
  ended_ = true;
  line_.Clear();
}

}  // namespace veldrim
