#include "hosts/dos/misread_list_refusal.h"

#include <cstddef>
#include <span>
#include <string_view>

#include "driver/list_pass.h"

namespace veldrim {
namespace {

constexpr uint16_t kStandardError = 2;
// The characters of each part that the line shows; a longer part ends in "...".
constexpr size_t kLongestShownPart = 40;
// The longest line: two parts of 40 characters and "...", numbers of ten digits.
constexpr size_t kLongestLine = 288;

// The line, made in a buffer of its own. What it quotes are the characters of a decimal number
// on either side of the joining bytes (digits, a point, an exponent and signs), so none needs an
// escape.
class RefusalLine {
 public:
  [[gnu::noinline]] void Add(std::string_view text, size_t longest = kLongestLine) {
    size_t index = 0;
    for (; index < text.size() && index < longest; ++index) text_[length_++] = text[index];
    if (index < text.size()) Add("...");
  }
  void AddNumber(uint32_t number) {
    char digits[10];
    size_t count = sizeof digits;
    do {
      digits[--count] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    Add({digits + count, sizeof digits - count});
  }
  void AddQuoted(std::string_view part) {
    Add("\"");
    Add(part, kLongestShownPart);
    Add("\"");
  }
  std::span<const uint8_t> bytes() const {
    return {reinterpret_cast<const uint8_t*>(text_), length_};
  }

 private:
  char text_[kLongestLine];
  size_t length_ = 0;
};

// Makes the refusal's line from the first join that the pass tells; the pass ends there.
class JoinRefusal final : public JoinListener {
 public:
  void DigitsJoined(const Place& place, char joiner, std::string_view before,
                    std::string_view after) override {
    std::string_view what = "a NUL byte";
    std::string_view fix = "remove the NUL bytes (save a UTF-16 list as ASCII)";
    if (joiner == '\n') {
      what = "a line feed without a carriage return";
      fix = "give the list CR LF line ends";
    } else if (joiner == '\t') {
      what = "a tab";
      fix = "separate the fields with commas or spaces";
    }
    line.Add("white.dat line ");
    line.AddNumber(place.line);
    line.Add(", record ");
    line.AddNumber(place.record);
    line.Add(place.item == Item::kPosition ? ", position: " : ", second value: ");
    line.Add(what);
    line.Add(" joins ");
    line.AddQuoted(before);
    line.Add(" and ");
    line.AddQuoted(after);
    line.Add(" into one number; ");
    line.Add(fix);
    line.Add("\r\n");
  }

  RefusalLine line;
};

}  // namespace

void RefuseMisreadList(DosServices& dos) {
  JoinRefusal refusal;
  if (!RunListPass(dos, refusal)) return;
  // A line that cannot be written changes nothing of the end.
  static_cast<void>(dos.WriteHandle(kStandardError, refusal.line.bytes()));
  dos.Terminate(kMisreadListExitCode);
}

}  // namespace veldrim
