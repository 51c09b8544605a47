#include "hosts/hosted/plain_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "driver/program.h"
#include "input/position_list_reader.h"
#include "runtime/run_startup.h"
#include "support/program_harness.h"
#include "support/record_by_record_reading.h"

namespace veldrim::testing {
namespace {

// The offset that a line (without its CR LF) gives when it is plain: of digits, spaces and one
// comma in a plain record's shape, and read by the exact reader, alone, as one record of a
// position of 1 or more, without an error. Nothing for every other line.
std::optional<uint32_t> PlainOffset(const std::string& line) {
  static const std::regex kShape("^ *[0-9]{1,10}( *, *| +)[0-9]{1,10} *$");
  static std::map<std::string, std::optional<uint32_t>> known;
  if (const auto found = known.find(line); found != known.end()) return found->second;
  std::optional<uint32_t> offset;
  if (std::regex_match(line, kShape)) {
    const ListReading reading = ReadListFile(line + "\r\n");
    if (!reading.error && reading.records.size() == 1 && reading.records[0].first >= 1) {
      offset = static_cast<uint32_t>(reading.records[0].first - 1);
    }
  }
  known.emplace(line, offset);
  return offset;
}

// What the parse must give: the plain lines from the start, up to the first that is not plain or
// has no CR LF.
struct Expected {
  std::vector<uint32_t> offsets;
  size_t end = 0;
};

Expected ExpectedParse(std::string_view bytes) {
  Expected expected;
  for (;;) {
    const size_t line_end = bytes.find("\r\n", expected.end);
    if (line_end == std::string_view::npos) return expected;
    const std::optional<uint32_t> offset =
        PlainOffset(std::string(bytes.substr(expected.end, line_end - expected.end)));
    if (!offset) return expected;
    expected.offsets.push_back(*offset);
    expected.end = line_end + 2;
  }
}

// Bytes placed flush against an unreadable page, so that a read past their end faults (on
// systems without mmap, in a vector of their exact size, where the sanitizers see such a read).
class GuardedBytes {
 public:
  explicit GuardedBytes(size_t capacity) {
#if defined(__unix__)
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    readable_ = (capacity + page_ - 1) / page_ * page_;
    void* const mapping = mmap(nullptr, readable_ + 2 * page_, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mapping, MAP_FAILED);
    base_ = static_cast<uint8_t*>(mapping);
    // A guard page before the bytes and one after them.
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + page_ + readable_, page_, PROT_NONE);
#else
    static_cast<void>(capacity);
#endif
  }
  ~GuardedBytes() {
#if defined(__unix__)
    munmap(base_, readable_ + 2 * page_);
#endif
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  // `bytes` copied to end at the guard after them, or (`at_start`) to begin at the one before.
  std::span<const uint8_t> Place(std::string_view bytes, bool at_start = false) {
#if defined(__unix__)
    EXPECT_LE(bytes.size(), readable_);
    uint8_t* const start = at_start ? base_ + page_ : base_ + page_ + readable_ - bytes.size();
    std::memcpy(start, bytes.data(), bytes.size());
    return {start, bytes.size()};
#else
    static_cast<void>(at_start);
    copy_.assign(bytes.begin(), bytes.end());
    return {copy_.data(), copy_.size()};
#endif
  }

 private:
#if defined(__unix__)
  size_t page_ = 0;
  size_t readable_ = 0;
  uint8_t* base_ = nullptr;
#else
  std::vector<uint8_t> copy_;
#endif
};

struct Parsed {
  std::vector<uint32_t> offsets;
  size_t end = 0;
};

Parsed Parse(std::span<const uint8_t> bytes, ParseForm form) {
  // One more than the capacity asked for, which must stay untouched.
  constexpr uint32_t kUntouched = 0xDEADBEEF;
  std::vector<uint32_t> offsets(bytes.size() / 4 + 1, kUntouched);
  const PlainParse parse = ParsePlainRecords(bytes, offsets.data(), form);
  EXPECT_EQ(offsets.back(), kUntouched);
  EXPECT_LE(parse.records, bytes.size() / 4);
  offsets.resize(parse.records);
  return {offsets, parse.end};
}

const char* NameOf(ParseForm form) {
  switch (form) {
    case ParseForm::kPortable:
      return "portable";
    case ParseForm::kAvx2:
      return "avx2";
    case ParseForm::kAvx512:
      return "avx512";
  }
  return "?";
}

// A plain line of random shape: fields of every width, leading zeros, spaces around and between,
// either separator, sometimes spaces enough to run past 64 bytes.
std::string RandomPlainLine(std::mt19937_64& random) {
  const auto pick = [&](uint64_t below) { return random() % below; };
  const auto field = [&](uint64_t value, size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
  };
  std::string line(pick(4) == 0 ? pick(80) : pick(3), ' ');
  // A position of 1 to 10 digits, the largest among them.
  const size_t position_width = 1 + pick(10);
  uint64_t limit = 1;
  for (size_t digit = 0; digit < position_width; ++digit) limit *= 10;
  if (limit > 2147483648) limit = 2147483648;
  const uint64_t position = pick(6) == 0 ? limit - 1 : 1 + pick(limit - 1);
  line += field(position, position_width);
  static const char* const kSeparators[] = {",", " ", " , ", "  ,", ",  ", "    "};
  line += kSeparators[pick(6)];
  const uint64_t second_value = pick(6) == 0 ? 32767 : pick(4) == 0 ? pick(10) : pick(32768);
  line += field(second_value, std::to_string(second_value).size() + pick(3));
  line += std::string(pick(3), ' ');
  return line + "\r\n";
}

std::string RandomPlainList(size_t lines, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string list;
  for (size_t line = 0; line < lines; ++line) list += RandomPlainLine(random);
  return list;
}

class PlainRecordsTest : public ::testing::TestWithParam<ParseForm> {
 protected:
  void SetUp() override {
    if (!ProcessorHas(GetParam())) {
      GTEST_SKIP() << "this processor lacks the " << NameOf(GetParam()) << " form";
    }
  }
  Parsed ParseGuarded(std::string_view bytes, bool at_start = false) {
    GuardedBytes guarded(bytes.size());
    return Parse(guarded.Place(bytes, at_start), GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(Forms, PlainRecordsTest,
                         ::testing::Values(ParseForm::kPortable, ParseForm::kAvx2,
                                           ParseForm::kAvx512),
                         [](const ::testing::TestParamInfo<ParseForm>& info) {
                           return std::string(NameOf(info.param));
                         });

TEST_P(PlainRecordsTest, ParsesARandomPlainListAsTheExactReaderReadsIt) {
  for (const uint64_t seed : {1, 2, 3}) {
    const std::string list = RandomPlainList(3000, seed);
    const ListReading reading = ReadListFile(list);
    ASSERT_FALSE(reading.error);
    std::vector<uint32_t> offsets;
    for (const auto& [position, second_value] : reading.records) {
      offsets.push_back(static_cast<uint32_t>(position - 1));
    }
    const Parsed parsed = ParseGuarded(list);
    EXPECT_EQ(parsed.end, list.size()) << "seed " << seed;
    EXPECT_EQ(parsed.offsets, offsets) << "seed " << seed;
  }
}

// Lines at the edges of the plain form, and whether each is plain (the exact reader agrees).
struct EdgeLine {
  const char* text;  // without its CR LF
  bool plain;
};

const EdgeLine kEdgeLines[] = {
    {"2147483647,32767", true},
    {"1,0", true},
    {"1 0", true},
    {"0000000001,0000032767", true},
    {"  999999999  ,  0  ", true},
    {"2147483648,0", false},   // past the largest position
    {"9999999999,0", false},   // ten digits, past it
    {"1,32768", false},        // past the largest second value
    {"0,1", false},            // a position of 0
    {"0000000000,1", false},   // the same in ten digits
    {"00000000001,0", false},  // eleven digits
    {"1,00000000000", false},
    {"+1,0", false},
    {"-1,0", false},
    {"1,-0", false},
    {"1.0,0", false},
    {"1E2,0", false},
    {"&H10,0", false},
    {"1%,0", false},
    {"1,,0", false},
    {",1,0", false},
    {",1 0", false},
    {"  , 1 0", false},
    {"1 0 ,", false},
    {"1,0,", false},
    {"1", false},      // one field
    {"1,", false},     // an empty second field, read as 0
    {"1 2 3", false},  // three fields
    {"", false},       // a blank line
    {"   ", false},
    {"1\t0", false},
    {"1,\t0", false},
    {"1\n0", false},  // a bare line feed
    {"1\r0", false},  // a bare carriage return
    {"1,\x1A"
     "0",
     false},
    {"1\x1A,0", false},
    {"\x1A", false},
};

TEST(PlainRecordsOracleTest, AgreesWithTheEdgeLines) {
  for (const EdgeLine& edge : kEdgeLines) {
    EXPECT_EQ(PlainOffset(edge.text).has_value(), edge.plain) << "line \"" << edge.text << "\"";
  }
  EXPECT_EQ(PlainOffset("2147483647,32767"), 2147483646u);
  EXPECT_EQ(PlainOffset(std::string("1,\0"
                                    "0",
                                    4)),
            std::nullopt);
}

TEST_P(PlainRecordsTest, StopsAtTheFirstLineThatIsNotPlain) {
  const std::string before = RandomPlainList(40, 7);
  const std::string after = RandomPlainList(40, 8);
  // The line first of all, among the lines the masks decide, and among the last bytes, which go
  // byte by byte.
  const size_t middle = before.find("\r\n", before.size() / 2) + 2;
  for (const size_t lead : {size_t{0}, middle, before.size()}) {
    const std::string head = before.substr(0, lead);
    for (const EdgeLine& edge : kEdgeLines) {
      for (const bool at_end : {false, true}) {
        const std::string list = head + edge.text + "\r\n" + (at_end ? "" : after);
        const Expected expected = ExpectedParse(list);
        const Parsed parsed = ParseGuarded(list);
        EXPECT_EQ(parsed.end, expected.end)
            << "line \"" << edge.text << "\" after " << head.size() << " bytes";
        EXPECT_EQ(parsed.offsets, expected.offsets);
        if (!edge.plain) {
          EXPECT_EQ(parsed.end, head.size());
        }
      }
    }
  }
}

TEST_P(PlainRecordsTest, TakesEveryByteValueAtEveryOffsetOfABlockAsTheExactReaderDoes) {
  const std::string list = RandomPlainList(60, 11);
  ASSERT_GE(list.size(), 448u);
  GuardedBytes guarded(list.size());
  // A block that the masks decide, one at the end, which goes byte by byte, and one just before it.
  for (const size_t block : {size_t{128}, list.size() - 64, list.size() - 200}) {
    for (size_t offset = 0; offset < 64; ++offset) {
      for (int value = 0; value < 256; ++value) {
        std::string changed = list;
        changed[block + offset] = static_cast<char>(value);
        const Expected expected = ExpectedParse(changed);
        const Parsed parsed = Parse(guarded.Place(changed), GetParam());
        ASSERT_EQ(parsed.end, expected.end) << "byte " << value << " at " << block + offset;
        ASSERT_EQ(parsed.offsets, expected.offsets) << "byte " << value << " at " << block + offset;
        const Parsed portable = Parse(guarded.Place(changed), ParseForm::kPortable);
        ASSERT_EQ(parsed.end, portable.end);
        ASSERT_EQ(parsed.offsets, portable.offsets);
      }
    }
  }
}

TEST_P(PlainRecordsTest, StopsAtALineThatDoesNotEndInsideTheBytes) {
  const std::string list = RandomPlainList(50, 5);
  for (size_t size = 0; size <= list.size(); ++size) {
    const std::string_view prefix = std::string_view(list).substr(0, size);
    const Expected expected = ExpectedParse(prefix);
    for (const bool at_start : {false, true}) {
      const Parsed parsed = ParseGuarded(prefix, at_start);
      ASSERT_EQ(parsed.end, expected.end) << "the first " << size << " bytes";
      ASSERT_EQ(parsed.offsets, expected.offsets) << "the first " << size << " bytes";
    }
  }
}

// A line's digits are read eight bytes at a time: a line that ends near the end of the bytes, with
// its last field right before its CR LF, at every distance from the end and every alignment.
TEST_P(PlainRecordsTest, ReadsNothingPastTheEndWhereverTheLastLineEnds) {
  GuardedBytes guarded(300);
  for (size_t head_size = 100; head_size <= 200; ++head_size) {
    std::string head(head_size - 5 - head_size % 5, ' ');
    for (size_t line = 0; line < head.size(); line += 5) head.replace(line, 5, "1,0\r\n");
    head += std::string(head_size % 5, ' ') + "1,0\r\n";
    for (size_t spaces = 0; spaces <= 65; ++spaces) {
      for (size_t unfinished = 0; unfinished < 8; ++unfinished) {
        const std::string list =
            head + "1," + std::string(spaces, ' ') + "2\r\n" + std::string(unfinished, '9');
        const Expected expected = ExpectedParse(list);
        const Parsed parsed = Parse(guarded.Place(list), GetParam());
        ASSERT_EQ(parsed.end, expected.end) << list.size() << " bytes";
        ASSERT_EQ(parsed.offsets, expected.offsets) << list.size() << " bytes";
      }
    }
  }
}

// Sets an environment variable for the test's lifetime.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* const old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const char* value) {
#if defined(_WIN32)
    _putenv_s(name_, value == nullptr ? "" : value);
#else
    if (value == nullptr) {
      unsetenv(name_);
    } else {
      setenv(name_, value, 1);
    }
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

ParseForm BestForm() {
  if (ProcessorHas(ParseForm::kAvx512)) return ParseForm::kAvx512;
  if (ProcessorHas(ParseForm::kAvx2)) return ParseForm::kAvx2;
  return ParseForm::kPortable;
}

TEST(ChosenParseFormTest, IsTheBestFormUnlessTheVariableForcesOneThatTheProcessorHas) {
  EXPECT_TRUE(ProcessorHas(ParseForm::kPortable));
  {
    const ScopedVariable unset("VELDRIM_PARSE_FORM", nullptr);
    EXPECT_EQ(ChosenParseForm(), BestForm());
  }
  {
    const ScopedVariable unknown("VELDRIM_PARSE_FORM", "sse9");
    EXPECT_EQ(ChosenParseForm(), BestForm());
  }
  for (const ParseForm form : {ParseForm::kPortable, ParseForm::kAvx2, ParseForm::kAvx512}) {
    const ScopedVariable forced("VELDRIM_PARSE_FORM", NameOf(form));
    // A form the processor lacks gives the best it has, which is below it.
    const ParseForm expected =
        ProcessorHas(form)
            ? form
            : (form == ParseForm::kAvx512 && ProcessorHas(ParseForm::kAvx2) ? ParseForm::kAvx2
                                                                            : ParseForm::kPortable);
    EXPECT_EQ(ChosenParseForm(), expected) << NameOf(form);
  }
}

}  // namespace
}  // namespace veldrim::testing
