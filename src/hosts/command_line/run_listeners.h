#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/run_observer.h"

namespace veldrim {

// The features that listen to one run, each fact handed to every one of them in the order they
// were added, so that what they write comes in that order.
class RunListeners final : public RunObserver {
 public:
  // REQUIRES: fewer than kMostListeners were added before.
  void Add(RunObserver& listener) { listeners_[count_++] = &listener; }

  void ListOpened(uint16_t handle, bool character_device) override {
    for (RunObserver* listener : Listening()) listener->ListOpened(handle, character_device);
  }
  void ListBegins(std::span<const uint8_t> bytes) override {
    for (RunObserver* listener : Listening()) listener->ListBegins(bytes);
  }
  void ListRead(std::span<const uint8_t> bytes) override {
    for (RunObserver* listener : Listening()) listener->ListRead(bytes);
  }
  void TargetOpened(uint16_t handle, bool created, bool character_device) override {
    for (RunObserver* listener : Listening()) {
      listener->TargetOpened(handle, created, character_device);
    }
  }
  void RecordRead(const Record& record) override {
    for (RunObserver* listener : Listening()) listener->RecordRead(record);
  }
  // Where one listener wants each mark, no pass marks records for any of them.
  bool WantsEachMark() const override {
    for (const RunObserver* listener : Listening()) {
      if (listener->WantsEachMark()) return true;
    }
    return false;
  }
  void PlainRecordsMarked(uint32_t records, int32_t last_position) override {
    for (RunObserver* listener : Listening()) listener->PlainRecordsMarked(records, last_position);
  }
  // Where one listener wants the fields' texts, every record is read so for all of them.
  bool WantsFieldTexts() const override {
    for (const RunObserver* listener : Listening()) {
      if (listener->WantsFieldTexts()) return true;
    }
    return false;
  }
  void FieldRead(const Place& place, std::string_view text) override {
    for (RunObserver* listener : Listening()) listener->FieldRead(place, text);
  }
  void MarksBegin(std::span<const uint32_t> offsets) override {
    for (RunObserver* listener : Listening()) listener->MarksBegin(offsets);
  }
  void MarksEnded(MarksWritten done) override {
    for (RunObserver* listener : Listening()) listener->MarksEnded(done);
  }
  void FieldRejected(const Place& place, std::string_view text, RunError error) override {
    for (RunObserver* listener : Listening()) listener->FieldRejected(place, text, error);
  }
  void PositionBelowOne(const Place& place, std::string_view text) override {
    for (RunObserver* listener : Listening()) listener->PositionBelowOne(place, text);
  }
  void DigitsJoined(const Place& place, char joiner, std::string_view before,
                    std::string_view after) override {
    for (RunObserver* listener : Listening()) listener->DigitsJoined(place, joiner, before, after);
  }
  void ErrorRaised(RunError code, ErrorLocation location) override {
    for (RunObserver* listener : Listening()) listener->ErrorRaised(code, location);
  }
  void FileClosing(uint16_t handle) override {
    for (RunObserver* listener : Listening()) listener->FileClosing(handle);
  }
  void RunEnds(uint8_t exit_code) override {
    for (RunObserver* listener : Listening()) listener->RunEnds(exit_code);
  }

 private:
  static constexpr size_t kMostListeners = 5;
  std::span<RunObserver* const> Listening() const { return std::span(listeners_).first(count_); }

  std::array<RunObserver*, kMostListeners> listeners_{};
  size_t count_ = 0;
};

}  // namespace veldrim
