#include "hosts/hosted/plain_records.h"

#include <optional>

namespace veldrim {
namespace {

constexpr uint8_t kSpace = ' ';
constexpr uint8_t kComma = ',';
constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kLineFeed = '\n';
// More digits than this are not taken plainly.
constexpr int kLongestField = 9;
constexpr uint32_t kLargestSecondValue = 32767;

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// A line's cursor over the bytes.
struct Cursor {
  const uint8_t* at;
  const uint8_t* end;

  bool AtEnd() const { return at == end; }
  bool Is(uint8_t byte) const { return at != end && *at == byte; }
  void SkipSpaces() {
    while (Is(kSpace)) ++at;
  }
  // Optional spaces, then one to nine digits.
  std::optional<uint32_t> Field() {
    SkipSpaces();
    uint32_t value = 0;
    int digits = 0;
    while (at != end && IsDigit(*at)) {
      if (++digits > kLongestField) return std::nullopt;
      value = value * 10 + (*at++ - '0');
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
};

// The offset of the plain record that the line at `cursor` holds, the cursor then past its CR LF.
std::optional<uint32_t> PlainLine(Cursor& cursor) {
  const std::optional<uint32_t> position = cursor.Field();
  if (!position || *position == 0) return std::nullopt;
  // Spaces, a comma, or both: one separator.
  const uint8_t* const field_end = cursor.at;
  cursor.SkipSpaces();
  if (cursor.Is(kComma)) {
    ++cursor.at;
  } else if (cursor.at == field_end) {
    return std::nullopt;
  }
  const std::optional<uint32_t> second = cursor.Field();
  if (!second || *second > kLargestSecondValue) return std::nullopt;
  cursor.SkipSpaces();
  if (!cursor.Is(kCarriageReturn)) return std::nullopt;
  ++cursor.at;
  if (!cursor.Is(kLineFeed)) return std::nullopt;
  ++cursor.at;
  return *position - 1;
}

}  // namespace

bool ProcessorHas(ParseForm form) { return form == ParseForm::kPortable; }

ParseForm ChosenParseForm() { return ParseForm::kPortable; }

PlainParse ParsePlainRecords(std::span<const uint8_t> bytes, uint32_t* offsets,
                             ParseForm /*form*/) {
  PlainParse parse;
  Cursor cursor{bytes.data(), bytes.data() + bytes.size()};
  while (!cursor.AtEnd()) {
    const std::optional<uint32_t> offset = PlainLine(cursor);
    if (!offset) break;
    offsets[parse.records++] = *offset;
    parse.end = static_cast<size_t>(cursor.at - bytes.data());
  }
  return parse;
}

}  // namespace veldrim
