#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "files/file_table.h"
#include "input/convert_numeric_field.h"
#include "input/field_in_place.h"
#include "runtime/error_numbers.h"
#include "runtime/run_observer.h"
#include "runtime/run_time.h"

namespace veldrim {

// Cuts the position list into fields and delivers each as a number. The bytes come through the
// file's buffer, refilled by one DOS read per record length; the list ends at a read of 0 bytes
// or at its first 1Ah.
class PositionListReader {
 public:
  PositionListReader(RunTime& run_time, FileTable& files) : run_time_(run_time), files_(files) {}

  // The five calls of a record read a list whose fields lie whole in the buffer inline, where
  // they are made; anything else goes out of line.

  // -1 when no byte remains, else 0; consumes nothing.
  int16_t AtEndOfFile(int16_t file_number) {
    const FileEntry* const file = files_.FindOpenFile(file_number);
    // A byte of the list waits in the buffer.
    if (file != nullptr && file->mode == kModeSequentialInput &&
        (file->flags & kFlagDataMayFollow) != 0 && file->buffer_index != file->buffer_fill &&
        file->buffer[file->buffer_index] != in_place::kSubstitute) {
      return 0;
    }
    return AtEndOfFileByReading(file_number);
  }
  // Makes the file the current file, from which the items are read.
  void BeginItemInput(int16_t file_number) {
    // Numbers 0 and above 255 are never open.
    FileEntry* const file = files_.FindOpenFile(file_number);
    if (file == nullptr || file->mode != kModeSequentialInput) {
      BeginItemInputOfAnyFile(file_number);
      return;
    }
    files_.set_current_file(file);
    ++record_;
  }
  // One field each, converted to the destination's type; the destination is written only when the
  // conversion succeeds.
  // REQUIRES: BeginItemInput has made the file current. Without it the console is read, which
  // holds no input for this program: error 62.
  void ReadLongItem(int32_t& destination) {
    int32_t value = 0;
    destination =
        TakePlainItem(NumericTarget::kLong, value) ? value : ReadItem(NumericTarget::kLong);
  }
  void ReadIntegerItem(int16_t& destination) {
    int32_t value = 0;
    destination = static_cast<int16_t>(
        TakePlainItem(NumericTarget::kInteger, value) ? value : ReadItem(NumericTarget::kInteger));
  }
  void EndItemInput() { files_.set_current_file(nullptr); }

  // From now on each field's text is told to the observer as it is taken (FieldRead), and no
  // record is taken as a plain one.
  // REQUIRES: there is an observer.
  void TellFieldTexts() { field_texts_told_ = true; }
  // The records begun so far, and the line the reader stands on (both from 1), for the observer.
  uint32_t record() const { return record_; }
  uint32_t line() const { return line_; }

  // Whether nothing of the open list `file_number` has been read yet, so that the platform may
  // take it from its first record.
  bool NothingRead(int16_t file_number) const {
    const FileEntry* const file = files_.FindOpenFile(file_number);
    return file != nullptr && file->mode == kModeSequentialInput &&
           (file->flags & kFlagDataMayFollow) != 0 && !list_begun_ && file->buffer_fill == 0;
  }
  // The platform has marked the list's first `records` records, one a line, and left the list's
  // position at the record after them, where the reader goes on. The list began with those
  // records, so the bytes read from now on are never its first ones (ListBegins).
  // REQUIRES: NothingRead of the list.
  void ResumeAfterPlainRecords(uint32_t records) {
    record_ += records;
    line_ += records;
    list_begun_ = true;
  }

  // The records of the open list `file_number` that lie whole in its buffer, whose two fields are
  // plain numbers and whose position is 1 or more, up to as many as `offsets` holds: taken as their
  // five calls each would take them, the offset of each position (position - 1) put in `offsets`.
  // The count taken; it stops, with nothing of it consumed, at a record of any other kind, which
  // the five calls then read, every record that would tell the observer anything among them.
  size_t TakePlainRecords(int16_t file_number, std::span<uint32_t> offsets);

 private:
  static constexpr int kEndOfData = -1;
  // The longest field taken in place; a field grows in the string space by this many characters
  // at a time.
  static constexpr uint16_t kFieldBufferSize = 255;
  // The string space takes a field one full field buffer at a time: once a field has stored as
  // many whole buffers as fit and a full buffer more, the next character finds no room.
  static constexpr uint32_t kLongestStoredBeforeRefusal =
      (kStringSpaceSize / kFieldBufferSize + 1) * kFieldBufferSize;
  static constexpr uint16_t kKeptFieldLength =
      kFieldBufferSize + kLongestRadixPrefix + kConversionWindowLength;

  // The next byte, or kEndOfData.
  int ReadChar(FileEntry& file) {
    if ((file.flags & kFlagDataMayFollow) == 0) return kEndOfData;
    if (file.buffer_index == file.buffer_fill && !Refill(file)) return kEndOfData;
    const uint8_t byte = file.buffer[file.buffer_index++];
    if (byte == in_place::kSubstitute && !file.is_character_device()) return EndAtSubstitute(file);
    return byte;
  }
  // Gives back the byte that ReadChar has just delivered.
  // REQUIRES: the last ReadChar of the file delivered a byte, and nothing was given back since.
  static void UnreadChar(FileEntry& file) { --file.buffer_index; }

  int16_t AtEndOfFileByReading(int16_t file_number);
  void BeginItemInputOfAnyFile(int16_t file_number);
  bool Refill(FileEntry& file);
  // Tells the observer, when there is one, what the reader knows of the failing field; then raises.
  [[noreturn]] void RejectField(std::string_view text, RunError error);
  RunObserver::Place PlaceOfField() const;
  // Tells the observer of each run of line feeds, tabs and the dropped NUL inside the field's
  // decimal number.
  void LookForJoinedDigits(std::string_view text) const;
  // REQUIRES: ReadChar has just taken the 1Ah byte from the buffer.
  int EndAtSubstitute(FileEntry& file);
  // A field that is a plain number lying whole in the buffer, taken and converted at once; false,
  // with nothing consumed, for any other.
  bool TakePlainItem(NumericTarget target, int32_t& value);
  // Such a field at `cursor` in a buffer whose data end at `end`, without taking it.
  struct PlainNumber {
    int32_t value = 0;
    const uint8_t* start = nullptr;       // the sign or first digit
    const uint8_t* digits_end = nullptr;  // the byte after the last digit
    in_place::Separator separator;
  };
#if defined(__OPTIMIZE_SIZE__)
  [[gnu::noinline]]
#endif
  static std::optional<PlainNumber>
  ScanPlainNumber(const uint8_t* cursor, const uint8_t* end, NumericTarget target);
  // Any field, by the full rules; the error of a field that fails is raised here.
  int32_t ReadItem(NumericTarget target);
  // Tells the observer of a position below 1.
  // REQUIRES: there is an observer.
  void TellOfPositionBelowOne(std::string_view text);
  static RunObserver::Item ItemOf(NumericTarget target) {
    return target == NumericTarget::kLong ? RunObserver::Item::kPosition
                                          : RunObserver::Item::kSecondValue;
  }

  // The byte-by-byte way, for a field that cannot be taken in place.
  std::string_view ScanField(FileEntry& file);
  void Store(char character);
  std::string_view KeptText() const { return {kept_.data(), kept_length_}; }
  // After a field ended by a space or by the end of data.
  void SkipSeparatorAfterSpace(FileEntry& file);
  // After a carriage return: swallows a line feed.
  void SkipLineFeed(FileEntry& file);

  RunTime& run_time_;
  FileTable& files_;
  // What is kept of the field being scanned: its beginning up to the end of its conversion
  // window, of a longer run of leading blanks the first kFieldBufferSize only. Every character
  // stored is counted, so a field longer than the string space is refused exactly where it would
  // outgrow it.
  std::array<char, kKeptFieldLength> kept_ = {};
  uint16_t kept_length_ = 0;
  // Where the window ends in `kept_`, known from the first character after the leading blanks;
  // 0 before it.
  uint16_t window_end_ = 0;
  uint32_t stored_length_ = 0;
  // Leading line feeds beyond those kept, for the lines that the observer is told.
  uint32_t dropped_line_feeds_ = 0;
  // Where in `kept_` the field's first NUL after its first character was dropped: the index of the
  // character it stood before; 0 for none. Only the observer is told of it.
  uint16_t dropped_nul_ = 0;

  // Where the reader is, for the observer: the records begun, the line ends met (a carriage return
  // that ends a field, a line feed inside one), and the line on which the field being read began
  // and what it is read as, which the in-place way sets only when it tells the observer.
  uint32_t record_ = 0;
  uint32_t line_ = 1;
  uint32_t field_line_ = 1;
  RunObserver::Item item_ = RunObserver::Item::kPosition;
  bool list_begun_ = false;
  bool field_texts_told_ = false;

  // A build without facts tells no texts, and keeps no test for them.
  bool FieldTextsTold() const { return FactListener(run_time_) != nullptr && field_texts_told_; }
};

// Nearly every field of a list: an optional sign and one to nine digits after optional spaces,
// ended by a comma, a CR LF, or spaces and what follows them, all in the buffer. Its value is
// formed while it is scanned; whatever else the field holds or the buffer lacks is left to
// ReadItem, which decides the same way and more.
inline std::optional<PositionListReader::PlainNumber> PositionListReader::ScanPlainNumber(
    const uint8_t* cursor, const uint8_t* end, NumericTarget target) {
  while (*cursor == in_place::kSpace) ++cursor;
  PlainNumber number;
  number.start = cursor;
  bool negative = false;
  if (!in_place::IsDigit(*cursor)) {
    negative = *cursor == '-';
    if (!negative && *cursor != '+') return std::nullopt;
    ++cursor;
  }
  const std::optional<in_place::Digits> digits = in_place::TakeDigits(cursor);
  if (!digits) return std::nullopt;
  // Below 2^31: within the 32-bit target; the 16-bit one is checked.
  number.value =
      negative ? -static_cast<int32_t>(digits->value) : static_cast<int32_t>(digits->value);
  if (target == NumericTarget::kInteger && (number.value < -32768 || number.value > 32767)) {
    return std::nullopt;
  }
  const std::optional<in_place::Separator> separator = in_place::TakeSeparator(digits->end, end);
  if (!separator) return std::nullopt;
  number.digits_end = digits->end;
  number.separator = *separator;
  return number;
}

inline bool PositionListReader::TakePlainItem(NumericTarget target, int32_t& value) {
  FileEntry* const file = files_.current_file();
  if (file == nullptr || (file->flags & kFlagDataMayFollow) == 0 || FieldTextsTold()) return false;
  const std::optional<PlainNumber> number = ScanPlainNumber(
      file->buffer.get() + file->buffer_index, file->buffer.get() + file->buffer_fill, target);
  if (!number) return false;

  value = number->value;
  const uint32_t field_line = line_;
  file->buffer_index = static_cast<uint16_t>(number->separator.next - file->buffer.get());
  if (number->separator.ends_line) ++line_;
  if (target == NumericTarget::kLong && value <= 0 && run_time_.observer != nullptr) {
    // Only what is told to the observer needs the place of the field.
    item_ = ItemOf(target);
    field_line_ = field_line;
    TellOfPositionBelowOne(
        std::string_view(reinterpret_cast<const char*>(number->start),
                         static_cast<size_t>(number->digits_end - number->start)));
  }
  return true;
}

inline size_t PositionListReader::TakePlainRecords(int16_t file_number,
                                                   std::span<uint32_t> offsets) {
  FileEntry* const file = files_.FindOpenFile(file_number);
  // As AtEndOfFile and BeginItemInput find a list whose records lie in the buffer.
  if (file == nullptr || file->mode != kModeSequentialInput ||
      (file->flags & kFlagDataMayFollow) == 0 || FieldTextsTold()) {
    return 0;
  }
  const uint8_t* const buffer = file->buffer.get();
  const uint8_t* const end = buffer + file->buffer_fill;
  const uint8_t* cursor = buffer + file->buffer_index;
  uint32_t lines = 0;
  size_t taken = 0;
  for (; taken < offsets.size() && cursor != end && *cursor != in_place::kSubstitute; ++taken) {
    const std::optional<PlainNumber> first = ScanPlainNumber(cursor, end, NumericTarget::kLong);
    if (!first || first->value <= 0) break;
    const std::optional<PlainNumber> second =
        ScanPlainNumber(first->separator.next, end, NumericTarget::kInteger);
    if (!second) break;
    offsets[taken] = static_cast<uint32_t>(first->value - 1);
    lines += (first->separator.ends_line ? 1 : 0) + (second->separator.ends_line ? 1 : 0);
    cursor = second->separator.next;
  }
  file->buffer_index = static_cast<uint16_t>(cursor - buffer);
  line_ += lines;
  record_ += static_cast<uint32_t>(taken);
  return taken;
}

}  // namespace veldrim
