#include "hosts/command_line/wrapped_text.h"

namespace veldrim {
namespace {

// The lines being filled: the finished ones, and the last one, on which words go next.
class Lines {
 public:
  explicit Lines(std::string_view indent) : indent_(indent) {}

  bool Fits(std::string_view words) const {
    return line_.size() + (empty_ ? 0 : 1) + words.size() <= kLineWidth;
  }
  // Whether `words` fit on a line of their own after the first.
  bool FitsAlone(std::string_view words) const {
    return indent_.size() + words.size() <= kLineWidth;
  }
  bool empty() const { return empty_; }
  void Append(std::string_view words) {
    if (!empty_) line_ += ' ';
    line_ += words;
    empty_ = false;
  }
  void Break() {
    text_ += line_ + "\n";
    line_ = std::string(indent_);
    empty_ = true;
  }
  std::string Finish() { return text_ + line_ + "\n"; }

 private:
  std::string_view indent_;
  std::string text_;
  std::string line_;
  bool empty_ = true;  // nothing of the text on the last line yet, its indent aside
};

// The end of the next piece of `text` from `start`: up to the space after a comma or semicolon
// when `at_clauses`, else up to the next space, or the end of the text.
size_t PieceEnd(std::string_view text, size_t start, bool at_clauses) {
  for (size_t index = start; index < text.size(); ++index) {
    if (text[index] != ' ') continue;
    if (!at_clauses || (index > start && (text[index - 1] == ',' || text[index - 1] == ';'))) {
      return index;
    }
  }
  return text.size();
}

}  // namespace

std::string WrapText(std::string_view text, std::string_view indent) {
  Lines lines(indent);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = PieceEnd(text, start, true);
    const std::string_view clause = text.substr(start, end - start);
    start = end + 1;
    if (!lines.Fits(clause) && lines.FitsAlone(clause)) lines.Break();
    if (lines.Fits(clause)) {
      lines.Append(clause);
      continue;
    }
    // A clause longer than a line goes word by word.
    for (size_t word_start = 0; word_start < clause.size();) {
      const size_t word_end = PieceEnd(clause, word_start, false);
      const std::string_view word = clause.substr(word_start, word_end - word_start);
      if (!lines.Fits(word) && !lines.empty()) lines.Break();
      lines.Append(word);
      word_start = word_end + 1;
    }
  }
  return lines.Finish();
}

}  // namespace veldrim
