#include "hosts/command_line/list_explanation.h"

#include "hosts/hosted/named_files.h"

namespace veldrim {
namespace {

constexpr uint8_t kSubstitute = 0x1A;

std::string_view Trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

int HexadecimalDigit(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return -1;
}

// "&HA000" without a type suffix: its value as four hexadecimal digits, when it is 8000h or more.
std::optional<uint32_t> NegativeHexadecimal(std::string_view text) {
  if (text.size() < 3 || text[0] != '&' || (text[1] != 'H' && text[1] != 'h')) return std::nullopt;
  const std::string_view digits = text.substr(2);
  if (digits.size() > 4) return std::nullopt;
  uint32_t value = 0;
  for (const char character : digits) {
    const int digit = HexadecimalDigit(character);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (value < 0x8000) return std::nullopt;
  return value;
}

}  // namespace

void BlankLineScan::Scan(std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) {
    if (ended_ || first_blank_) return;
    if (byte == kSubstitute) {
      ended_ = true;
    } else if (byte == '\n' && after_carriage_return_) {
      after_carriage_return_ = false;
    } else if (byte == '\r' || byte == '\n') {
      if (!line_holds_text_) first_blank_ = line_;
      ++line_;
      line_holds_text_ = false;
      after_carriage_return_ = byte == '\r';
    } else {
      after_carriage_return_ = false;
      if (byte != ' ') line_holds_text_ = true;
    }
  }
}

std::optional<std::string> PositionExplanation(std::string_view text, uint32_t line) {
  const std::string_view field = Trimmed(text);
  if (field.empty()) return std::nullopt;
  if (const std::optional<uint32_t> value = NegativeHexadecimal(field)) {
    const std::string written(field);
    return written + " reads as " + std::to_string(static_cast<int32_t>(*value) - 0x10000) +
           " (hexadecimal up to four digits is a 16-bit number); write " + written + "& for " +
           std::to_string(*value);
  }
  if (field.find_first_of("0123456789") != std::string_view::npos || field[0] == '&') {
    return std::nullopt;
  }
  return "the list holds numbers only: remove the header/comment line " + std::to_string(line);
}

std::string ByteOrderMarkFix(std::string_view list_name, bool windows) {
  if (windows) return "save it as ANSI or UTF-8 without BOM";
  // Standard input has no name to edit in place.
  if (list_name == kStandardInputName) {
    return "pipe the list through sed '1s/^\\xEF\\xBB\\xBF//' first";
  }
  return "remove it with sed -i '1s/^\\xEF\\xBB\\xBF//' " + std::string(list_name);
}

}  // namespace veldrim
