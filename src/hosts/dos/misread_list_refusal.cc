#include "hosts/dos/misread_list_refusal.h"

#include <cstddef>
#include <string_view>

#include "driver/list_pass.h"
#include "driver/run_program.h"
#include "hosts/dos/dos_calls.h"

namespace veldrim {
namespace {

constexpr uint16_t kStandardError = 2;

// Each byte below 8 stands for a part of the line: 1 the line, 2 the record, 3 the field, 4 the
// joining byte, 5 and 6 the texts on either side of it, 7 the fix. What the texts hold are the
// characters of a decimal number (digits, a point, an exponent and signs), so none needs an
// escape.
constexpr char kRefusal[] =
    "white.dat line \1, record \2, \3: \4 joins \"\5\" and \"\6\" into one number; \7\r\n";
constexpr char kParts = 8;
// The characters of a text that the line shows; a longer one ends in "...".
constexpr size_t kLongestShownText = 40;

struct Joiner {
  char byte;
  const char* what;
  const char* fix;
};
// The last is the NUL, and any other.
constexpr Joiner kJoiners[] = {
    {'\n', "a line feed without a carriage return", "give the list CR LF line ends"},
    {'\t', "a tab", "separate the fields with commas or spaces"},
    {'\0', "a NUL byte", "remove the NUL bytes (save a UTF-16 list as ASCII)"},
};

// The parts at their longest: two numbers of ten digits, "second value", the longest joining byte
// and fix, two texts shown clipped.
constexpr size_t kLongestLine =
    sizeof kRefusal + 2 * 10 + 12 + 37 + 51 + 2 * (kLongestShownText + 3);

// `number` in decimal, zero-terminated at the end of `digits`.
[[gnu::noinline]] const char* Decimal(uint32_t number, char (&digits)[11]) {
  char* first = digits + sizeof digits;
  *--first = '\0';
  do {
    *--first = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  return first;
}

// `text` as the line shows it, zero-terminated in `shown`.
[[gnu::noinline]] const char* Shown(const std::string_view& text,
                                    char (&shown)[kLongestShownText + 4]) {
  char* end = shown;
  for (size_t index = 0; index < text.size() && index < kLongestShownText; ++index) {
    *end++ = text[index];
  }
  if (text.size() > kLongestShownText) {
    for (int dot = 0; dot < 3; ++dot) *end++ = '.';
  }
  *end = '\0';
  return shown;
}

// Listens to the pass's run: at the first join it makes the refusal's line. The run goes on to its
// end, which comes back to the pass's return point; a later join changes nothing.
class JoinRefusal final : public JoinListener {
 public:
  void DigitsJoined(const Place& place, char joiner, std::string_view before,
                    std::string_view after) override {
    if (length_ != 0) return;
    const Joiner* named = kJoiners;
    while (named->byte != joiner && named->byte != '\0') ++named;
    char line_number[11];
    char record_number[11];
    char shown_before[kLongestShownText + 4];
    char shown_after[kLongestShownText + 4];
    const char* const parts[kParts] = {
        "",
        Decimal(place.line, line_number),
        Decimal(place.record, record_number),
        place.item == Item::kPosition ? "position" : "second value",
        named->what,
        Shown(before, shown_before),
        Shown(after, shown_after),
        named->fix,
    };
    uint16_t length = 0;
    for (const char* code = kRefusal; *code != '\0'; ++code) {
      if (*code >= kParts) {
        text_[length++] = *code;
        continue;
      }
      for (const char* part = parts[static_cast<unsigned char>(*code)]; *part != '\0'; ++part) {
        text_[length++] = *part;
      }
    }
    length_ = length;
  }

  const char* text() const { return text_; }
  // Zero until a join is told. Read again after the run's end comes back: the compiler takes the
  // run for one that never returns, and could take the value from before it.
  volatile uint16_t length_ = 0;

 private:
  char text_[kLongestLine];
};

}  // namespace

void RefuseMisreadList(DosListPass& pass) {
  JoinRefusal refusal;
  // Every end of the run comes back here with 1, past the frame that holds the program: every end
  // has closed the program's files by then, and nothing else of it needs its destructor.
  if (__builtin_setjmp(pass.return_point) == 0) RunProgram(pass, &refusal);
  if (refusal.length_ == 0) return;
  // The pass has given back what start-up changed; the line and the end are DOS's own. A line
  // that cannot be written changes nothing of the end.
  dos::Write(kStandardError, refusal.text(), refusal.length_);
  pass.DosPlatform::Terminate(kMisreadListExitCode);
}

}  // namespace veldrim
