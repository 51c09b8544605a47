#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos_services.h"
#include "runtime/error_numbers.h"
#include "runtime/run_time.h"

namespace veldrim {

// The listener of a run: what the run does, told once, where the run meets it, to a host that
// explains the run to its user or acts on it. A host without one (the DOS program) installs none,
// and nothing of the run depends on it: a listener overrides what it listens to. None but
// TargetOpened and DigitsJoined may end the run; texts and spans are valid during the call only.
class RunObserver {
 public:
  enum class Item : uint8_t { kPosition, kSecondValue };

  // Where in the list a field stands.
  struct Place {
    uint32_t record = 0;  // from 1
    uint32_t line = 0;    // from 1: the line on which the field begins
    Item item = Item::kPosition;
  };

  // A record read by its five calls: its number and the line on which it begins (both from 1), and
  // what its fields read as. The records that lie whole in the list's buffer as plain numbers go
  // without their five calls and are told as their marks (MarksBegin), unless the listener asks
  // for the fields' texts.
  struct Record {
    uint32_t number = 0;
    uint32_t line = 0;
    int32_t position = 0;
    int16_t second_value = 0;
  };

  // The list is open on `handle`; a character device (a device or FIFO) is read a byte at a time.
  virtual void ListOpened(uint16_t /*handle*/, bool /*character_device*/) {}
  // The list's first bytes, as the first read delivered them.
  virtual void ListBegins(std::span<const uint8_t> /*bytes*/) {}
  // The list's bytes as each read delivers them, the first read's after ListBegins.
  virtual void ListRead(std::span<const uint8_t> /*bytes*/) {}
  // The target is open on `handle`: `created` by this open where it was missing, a character
  // device or a disk file. Told before anything is written to it, so that a host may keep a copy
  // of it first, or end the run here (through EndProcess, the target unchanged).
  virtual void TargetOpened(uint16_t /*handle*/, bool /*created*/, bool /*character_device*/) {}
  // Marks about to be handed to the platform, at these 0-based offsets of the target, one for
  // each record in the list's order: the marks told before are as many as the records before the
  // first. A device takes each mark where it stands. Unlike other spans, `offsets` stays valid
  // until MarksEnded has been told (or the run ends inside the platform's call), so that a
  // listener can find where the marks stopped without a copy of them.
  virtual void MarksBegin(std::span<const uint32_t> /*offsets*/) {}
  // How the marks last begun ended: how many were written whole, and where they stopped. Told
  // before the error of a stopped run is raised.
  virtual void MarksEnded(MarksWritten /*done*/) {}
  // A record read whole, right before its mark is written.
  virtual void RecordRead(const Record& /*record*/) {}
  // Whether this listener must be told each mark before it is written (MarksBegin), asked once
  // before the first record: where none must, the platform may mark the list's first records in
  // one pass of its own, which is then told as PlainRecordsMarked.
  virtual bool WantsEachMark() const { return false; }
  // The platform has marked the list's first `records` records in one pass, the last at
  // `last_position`; the reader goes on at the record after them. Told before anything else of
  // the records that follow, and only where some were marked.
  virtual void PlainRecordsMarked(uint32_t /*records*/, int32_t /*last_position*/) {}
  // Whether this listener is told the text of every field as the reader takes it (FieldRead),
  // asked once when the list has been opened: every record is then read by its five calls and
  // told (RecordRead), and its mark written alone; the DOS calls are the same either way.
  virtual bool WantsFieldTexts() const { return false; }
  // A field's text as it stands in the list, before it is converted; only to a listener that
  // wants the fields' texts.
  virtual void FieldRead(const Place& /*place*/, std::string_view /*text*/) {}
  // A field that gives an error: its conversion fails (6, 13), it is longer than the string space
  // (14; the text is its beginning), or the list ends where it should begin (62; no text).
  virtual void FieldRejected(const Place& /*place*/, std::string_view /*text*/,
                             RunError /*error*/) {}
  // A position below 1, which its write will refuse.
  virtual void PositionBelowOne(const Place& /*place*/, std::string_view /*text*/) {}
  // A line feed, a tab or a dropped NUL ('\0') between two characters of a field's decimal
  // number, whose conversion skips it, so that what stands on both sides reads as one number:
  // `before` and `after` are the number's characters on either side, up to the next line feed or
  // tab. One call per run of such characters; of a field's NULs only the first after its first
  // character is told. The place's line is the one on which the run stands. Made before the
  // number is used, so that a host may end the run here (through TerminateRun) to refuse a list
  // that it takes to be misread.
  virtual void DigitsJoined(const Place& /*place*/, char /*joiner*/, std::string_view /*before*/,
                            std::string_view /*after*/) {}
  // Every error raised, with the location of its report, right before its report.
  virtual void ErrorRaised(RunError /*code*/, ErrorLocation /*location*/) {}
  // A file of the run is about to be closed, `handle` still open: the list, the target, or a file
  // that a failure gives up.
  virtual void FileClosing(uint16_t /*handle*/) {}
  // The run ends with `exit_code`: its files closed, what start-up changed given back, the process
  // not yet ended.
  virtual void RunEnds(uint8_t /*exit_code*/) {}

 protected:
  ~RunObserver() = default;
};

// The listener to tell the facts of the run beyond its list's fields and its errors. The DOS
// program installs no listener, and its build leaves every such telling out.
inline RunObserver* FactListener(const RunTime& run_time) {
#if defined(VELDRIM_WITHOUT_FACTS)
  static_cast<void>(run_time);
  return nullptr;
#else
  return run_time.observer;
#endif
}

}  // namespace veldrim
