#include "input/position_list_reader.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "input/decimal_number_extent.h"
#include "runtime/error_numbers.h"
#include "runtime/error_rules.h"
#include "runtime/raise_error.h"

namespace veldrim {
namespace {

using in_place::kCarriageReturn;
using in_place::kComma;
using in_place::kLineFeed;
using in_place::kSpace;
using in_place::kSubstitute;
constexpr uint8_t kNul = 0;

// Bytes that need no decision inside a field: all but the separators, the line feed, the NUL and
// 1Ah.
constexpr std::array<bool, 256> kPlainFieldBytes = [] {
  std::array<bool, 256> plain = {};
  plain.fill(true);
  for (const uint8_t special : {kSpace, kComma, kCarriageReturn, kLineFeed, kNul, kSubstitute}) {
    plain[static_cast<size_t>(special)] = false;
  }
  return plain;
}();

// A field taken in place, in the buffer, with its separator.
struct FieldInPlace {
  std::string_view text;
  in_place::Separator separator;
};

// Most fields lie in the buffer whole, with their separator: plain bytes after optional spaces,
// then a comma, a CR LF, or spaces and what follows them. Such a field is taken in place, without a
// copy; anything else (the buffer's end, a line feed, a NUL, 1Ah, a field longer than `longest`
// bytes) is left to the byte-by-byte way, which starts again from the same place. Nothing is
// consumed here. The 0 kept after the buffer's data is no space or plain byte.
std::optional<FieldInPlace> TakeFieldInPlace(const FileEntry& file, size_t longest) {
  if ((file.flags & kFlagDataMayFollow) == 0) return std::nullopt;
  const uint8_t* const buffer = file.buffer.get();
  const uint8_t* const end = buffer + file.buffer_fill;
  const uint8_t* cursor = buffer + file.buffer_index;
  while (*cursor == kSpace) ++cursor;
  const uint8_t* const start = cursor;
  while (kPlainFieldBytes[*cursor]) ++cursor;
  const size_t length = static_cast<size_t>(cursor - start);
  if (cursor == end || length == 0 || length > longest) return std::nullopt;
  const std::optional<in_place::Separator> separator = in_place::TakeSeparator(cursor, end);
  if (!separator) return std::nullopt;
  return FieldInPlace{std::string_view(reinterpret_cast<const char*>(start), length), *separator};
}

}  // namespace

bool PositionListReader::Refill(FileEntry& file) {
  const DosResult<uint16_t> read =
      run_time_.dos.ReadHandle(file.handle, std::span(file.buffer.get(), file.record_length));
  if (read.failed()) {
    RaiseError(run_time_, CallError(run_time_, Call::kRead, file.is_character_device()));
  }
  if (read.value == 0) {
    file.flags &= static_cast<uint8_t>(~kFlagDataMayFollow);
    return false;
  }
  file.buffer_fill = read.value;
  file.buffer_index = 0;
  file.buffer[read.value] = 0;
  if (RunObserver* const observer = FactListener(run_time_)) {
    const std::span<const uint8_t> bytes(file.buffer.get(), read.value);
    if (!list_begun_) observer->ListBegins(bytes);
    observer->ListRead(bytes);
  }
  list_begun_ = true;
  return true;
}

// Nothing from the first 1Ah on is ever delivered.
int PositionListReader::EndAtSubstitute(FileEntry& file) {
  --file.buffer_index;
  file.flags &= static_cast<uint8_t>(~kFlagDataMayFollow);
  return kEndOfData;
}

int16_t PositionListReader::AtEndOfFileByReading(int16_t file_number) {
  FileEntry* file = files_.FindOpenFile(file_number);
  if (file == nullptr) RaiseError(run_time_, RunError::kBadFileNameOrNumber);
  // Not reached by this program's run, which reads only its list: the other modes. Kept, as a
  // file number may name any open file; the call's tests stage these errors.
  if (file->mode == kModeSequentialOutput || file->mode == kModeAppend) {
    RaiseError(run_time_, RunError::kBadFileMode);
  }
  if ((file->flags & kFlagDataMayFollow) == 0) return -1;
  if (file->mode == kModeRandom || file->mode == kModeBinary) return 0;
  if (ReadChar(*file) == kEndOfData) return -1;
  UnreadChar(*file);
  return 0;
}

void PositionListReader::BeginItemInputOfAnyFile(int16_t file_number) {
  if (file_number == 0 || file_number > 255) RaiseError(run_time_, RunError::kBadFileNameOrNumber);
  FileEntry* file = files_.FindOpenFile(file_number);
  if (file == nullptr) RaiseError(run_time_, RunError::kBadFileNameOrNumber);
  // Not reached by this program's run, which reads only its list: the other modes. Kept, as a
  // file number may name any open file; the call's tests stage these errors.
  if (file->mode == kModeSequentialOutput || file->mode == kModeAppend) {
    RaiseError(run_time_, RunError::kInputPastEndOfFile);
  }
  if (file->mode == kModeBinary) RaiseError(run_time_, RunError::kBadFileMode);
  files_.set_current_file(file);
  ++record_;
}

int32_t PositionListReader::ReadItem(NumericTarget target) {
  item_ = ItemOf(target);
  // The console has no input for this program: it reads as an empty list.
  FileEntry* const file = files_.current_file();
  if (file == nullptr) RaiseError(run_time_, RunError::kInputPastEndOfFile);
  field_line_ = line_;
  dropped_line_feeds_ = 0;
  dropped_nul_ = 0;
  std::string_view text;
  if (const std::optional<FieldInPlace> field = TakeFieldInPlace(*file, kFieldBufferSize)) {
    file->buffer_index = static_cast<uint16_t>(field->separator.next - file->buffer.get());
    if (field->separator.ends_line) ++line_;
    text = field->text;
  } else {
    text = ScanField(*file);
  }
  if (FieldTextsTold()) run_time_.observer->FieldRead(PlaceOfField(), text);
  std::optional<ConversionResult> result = ConvertPlainInteger(text, target);
  // A plain number can hide a join only where a NUL was dropped from it.
  if (run_time_.observer != nullptr && (!result || dropped_nul_ != 0)) LookForJoinedDigits(text);
  if (!result) {
    result = ConvertNumericFieldByAllRules(text, target);
    if (result->error != RunError::kNone) RejectField(text, result->error);
  }
  if (target == NumericTarget::kLong && result->value <= 0 && run_time_.observer != nullptr) {
    TellOfPositionBelowOne(text);
  }
  return result->value;
}

void PositionListReader::TellOfPositionBelowOne(std::string_view text) {
  run_time_.observer->PositionBelowOne(PlaceOfField(), text);
}

RunObserver::Place PositionListReader::PlaceOfField() const {
  return {record_, field_line_, item_};
}

void PositionListReader::RejectField(std::string_view text, RunError error) {
  if (run_time_.observer != nullptr) run_time_.observer->FieldRejected(PlaceOfField(), text, error);
  RaiseError(run_time_, error);
}

void PositionListReader::LookForJoinedDigits(std::string_view text) const {
  const std::optional<NumberExtent> number = DecimalNumberIn(text);
  if (!number) return;
  // Line feeds dropped from the leading blanks stand before every character of the text.
  uint32_t line = field_line_ + dropped_line_feeds_;
  for (size_t index = 0; index < number->first; ++index) {
    if (text[index] == '\n') ++line;
  }
  // The number's last character is no blank, so every run ends before it.
  size_t word_start = number->first;
  for (size_t index = number->first + 1; index < number->end; ++index) {
    const bool nul_here = index == dropped_nul_;
    if (!nul_here && !IsConversionBlank(text[index])) continue;
    const uint32_t run_line = line;
    const char joiner = nul_here ? '\0' : text[index];
    const size_t run_start = index;
    for (; IsConversionBlank(text[index]); ++index) {
      if (text[index] == '\n') ++line;
    }
    size_t word_end = index;
    while (word_end < number->end && !IsConversionBlank(text[word_end])) ++word_end;
    // Built from the pointer rather than with substr, which could throw: the core throws nothing.
    run_time_.observer->DigitsJoined(
        {record_, run_line, item_}, joiner,
        std::string_view(text.data() + word_start, run_start - word_start),
        std::string_view(text.data() + index, word_end - index));
    word_start = index;
  }
}

void PositionListReader::Store(char character) {
  if (stored_length_ == kLongestStoredBeforeRefusal) {
    RejectField(KeptText(), RunError::kOutOfStringSpace);
  }
  ++stored_length_;
  if (window_end_ == 0) {
    if (IsConversionBlank(character)) {
      if (kept_length_ < kFieldBufferSize) {
        kept_[kept_length_++] = character;
      } else if (character == '\n') {
        ++dropped_line_feeds_;
      }
      return;
    }
    window_end_ = static_cast<uint16_t>(
        kept_length_ + (character == '&' ? kLongestRadixPrefix : 0) + kConversionWindowLength);
  }
  if (kept_length_ < window_end_) kept_[kept_length_++] = character;
}

void PositionListReader::SkipSeparatorAfterSpace(FileEntry& file) {
  int byte;
  do {
    byte = ReadChar(file);
  } while (byte == kSpace);
  if (byte == kCarriageReturn) {
    ++line_;
    SkipLineFeed(file);
  } else if (byte != kComma && byte != kEndOfData) {
    UnreadChar(file);
  }
}

void PositionListReader::SkipLineFeed(FileEntry& file) {
  const int byte = ReadChar(file);
  if (byte != kLineFeed && byte != kEndOfData) UnreadChar(file);
}

std::string_view PositionListReader::ScanField(FileEntry& file) {
  kept_length_ = 0;
  window_end_ = 0;
  stored_length_ = 0;
  int byte;
  do {
    byte = ReadChar(file);
  } while (byte == kSpace);
  if (byte == kEndOfData) RejectField({}, RunError::kInputPastEndOfFile);

  for (;;) {
    if (byte == kEndOfData || byte == kSpace) {
      SkipSeparatorAfterSpace(file);
      break;
    }
    if (byte == kCarriageReturn) {
      ++line_;
      SkipLineFeed(file);
      break;
    }
    if (byte == kComma) break;
    if (byte == kLineFeed) {
      // A bare line feed stays inside the field, and so does a carriage return right after it.
      do {
        ++line_;
        Store(static_cast<char>(byte));
        byte = ReadChar(file);
      } while (byte == kLineFeed);
      if (byte == kCarriageReturn) byte = ReadChar(file);
      continue;
    }
    if (byte != kNul) {
      Store(static_cast<char>(byte));
    } else if (dropped_nul_ == 0 && window_end_ != 0 && kept_length_ < window_end_) {
      dropped_nul_ = kept_length_;
    }
    byte = ReadChar(file);
  }

  if (stored_length_ > kStringSpaceSize) RejectField(KeptText(), RunError::kOutOfStringSpace);
  return KeptText();
}

}  // namespace veldrim
