// A run marks the plain records of a regular list in one pass over the whole list, and from the
// first record that the pass cannot decide on it goes on record by record. The two ways must end
// alike: every list here runs twice, each time on a fresh copy of the same target, once as is and
// once with VELDRIM_WHOLE_LIST_PASS=off (record by record from the start), and the target's bytes,
// standard output, standard error and the exit code must be the same, with -v (its counts), with
// -j 1 and with -j 4 too.
//
// The pass splits the list into chunks at line ends, about one for each thread, and works through
// it in segments of some tens of MiB; the lists are built so that the record the pass cannot
// decide falls in the first, a middle and the last chunk and on either side of every split near
// k/N of the list (N = 2..16), whichever split the pass chooses.

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "end_to_end/private_mount.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

constexpr std::string_view kSwitch = "VELDRIM_WHOLE_LIST_PASS";
constexpr size_t kTargetSize = size_t{16} << 20;
constexpr size_t kRecords = 1'000'000;
const size_t kPageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));

std::string Record(uint64_t position) { return std::to_string(position) + ",0\r\n"; }

// Target bytes that are all distinct from the mark, so that every change shows.
const std::string& TargetBytes() {
  static const std::string bytes = [] {
    std::string pattern(kTargetSize, '\0');
    std::mt19937 generator(29);
    for (char& byte : pattern) byte = static_cast<char>('@' + generator() % 64);
    return pattern;
  }();
  return bytes;
}

// A list as text, with the first byte of each record.
struct List {
  std::string text;
  std::vector<size_t> starts;
  std::vector<uint32_t> positions;  // of a list of plain records

  void Add(std::string_view record) {
    starts.push_back(text.size());
    text += record;
  }
  size_t RecordAt(double fraction) const {
    const size_t byte = static_cast<size_t>(fraction * static_cast<double>(text.size()));
    return static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), byte) -
                               starts.begin());
  }
  // The list with record `index` replaced by `record`.
  std::string With(size_t index, std::string_view record) const {
    const size_t end = index + 1 < starts.size() ? starts[index + 1] : text.size();
    std::string result = text.substr(0, starts[index]);
    result += record;
    result.append(text, end, std::string::npos);
    return result;
  }
};

// `records` plain records at positions spread over `target_size` bytes.
List PlainList(size_t records, uint32_t seed, size_t target_size = kTargetSize) {
  List list;
  list.text.reserve(records * 12);
  list.starts.reserve(records);
  std::mt19937_64 generator(seed);
  for (size_t index = 0; index < records; ++index) {
    list.positions.push_back(static_cast<uint32_t>(1 + generator() % target_size));
    list.Add(Record(list.positions.back()));
  }
  return list;
}

// How a run ended, and what it left of the target.
struct Outcome {
  std::string target;
  std::string standard_output;
  std::string standard_error;
  int exit_code = -1;
  int signal = 0;
};

// What the run changes; made afresh for each run.
using MakeTarget = std::function<void(const std::string& path)>;

void WholeTarget(const std::string& path) { WriteFile(path, TargetBytes()); }

// The switch as a run finds it in its environment: unset, or "off".
class SwitchSetting {
 public:
  explicit SwitchSetting(bool off) {
    const std::string name(kSwitch);
    if (off) {
      setenv(name.c_str(), "off", 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  ~SwitchSetting() { unsetenv(std::string(kSwitch).c_str()); }
  SwitchSetting(const SwitchSetting&) = delete;
  SwitchSetting& operator=(const SwitchSetting&) = delete;
};

Outcome RunOnce(const std::string& list_path, const MakeTarget& make_target, RunOptions options,
                bool one_pass_off) {
  ScratchDirectory directory;
  const std::string list = directory.PathOf("white.dat");
  if (link(list_path.c_str(), list.c_str()) != 0) {
    std::filesystem::copy_file(list_path, list);
  }
  make_target(directory.PathOf("doom.wad"));
  options.time_limit = std::chrono::seconds(300);
  const SwitchSetting setting(one_pass_off);
  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_FALSE(result.timed_out);
  return Outcome{directory.Exists("doom.wad") ? directory.Read("doom.wad") : std::string(),
                 result.standard_output, result.standard_error, result.exit_code, result.signal};
}

// Where two targets of the same size first differ, for the message.
std::string FirstDifference(const std::string& left, const std::string& right) {
  if (left.size() != right.size()) {
    return "sizes " + std::to_string(left.size()) + " and " + std::to_string(right.size());
  }
  const auto [at, other] = std::mismatch(left.begin(), left.end(), right.begin());
  if (at == left.end()) return "none";
  return "first at offset " + std::to_string(at - left.begin());
}

// Runs `list` both ways and compares everything; gives back the outcome of the run record by
// record.
Outcome ExpectSameBothWays(const std::string& list, const RunOptions& options,
                           const std::string& label, const MakeTarget& make_target = WholeTarget) {
  ScratchDirectory source;
  WriteFile(source.PathOf("white.dat"), list);
  const Outcome one_pass = RunOnce(source.PathOf("white.dat"), make_target, options, false);
  const Outcome by_record = RunOnce(source.PathOf("white.dat"), make_target, options, true);
  EXPECT_EQ(one_pass.standard_output, by_record.standard_output) << label;
  EXPECT_EQ(one_pass.standard_error, by_record.standard_error) << label;
  EXPECT_EQ(one_pass.exit_code, by_record.exit_code) << label;
  EXPECT_EQ(one_pass.signal, by_record.signal) << label;
  EXPECT_TRUE(one_pass.target == by_record.target)
      << label << ": the targets differ, " << FirstDifference(one_pass.target, by_record.target);
  EXPECT_EQ(ReadFile(source.PathOf("white.dat")), list) << label;
  return by_record;
}

// The ways a run is asked to go: as is, counting its marks, on one thread and on four.
struct Variant {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const Variant& variant, std::ostream* stream) { *stream << variant.name; }

const Variant kVariants[] = {
    {"AsIs", {}},
    {"Verbose", {"-v"}},
    {"OneThread", {"-j", "1"}},
    {"FourThreads", {"-j", "4"}},
};

bool TakesJobs() {
  static const bool takes = [] {
    RunOptions options;
    options.arguments = {"--help"};
    ScratchDirectory directory;
    return RunVeldrim(directory.path(), options).standard_output.find("--jobs") !=
           std::string::npos;
  }();
  return takes;
}

class OnePassTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    const std::vector<std::string>& arguments = GetParam().arguments;
    if (!arguments.empty() && arguments.front() == "-j" && !TakesJobs()) {
      GTEST_SKIP() << "this build of the program takes no -j";
    }
  }
  RunOptions Arguments() const {
    RunOptions options;
    options.arguments = GetParam().arguments;
    return options;
  }
  bool Verbose() const { return GetParam().arguments == std::vector<std::string>{"-v"}; }
  // -v keeps the path record by record and reads the byte at each mark first, so its lists are
  // shorter.
  size_t Records() const { return Verbose() ? kRecords / 10 : kRecords; }
};

// A record that the pass cannot decide, made of the position it would mark.
struct Undecidable {
  const char* name;
  std::string (*record)(uint64_t position);
  int exit_code;  // of a run whose list holds this record among plain ones
};

std::string Hexadecimal(uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return digits;
}

const Undecidable kUndecidable[] = {
    {"plus sign", [](uint64_t p) { return "+" + Record(p); }, 0},
    {"minus sign", [](uint64_t p) { return "-" + Record(p); }, 63},
    {"decimal point", [](uint64_t p) { return std::to_string(p) + ".5,0\r\n"; }, 0},
    // Below &H8000, which reads as a negative 16-bit pattern.
    {"hexadecimal", [](uint64_t p) { return "&H" + Hexadecimal(1 + p % 32767) + ",0\r\n"; }, 0},
    {"long field", [](uint64_t p) { return "0000000000" + Record(p); }, 0},
    {"end of list", [](uint64_t p) { return "\x1A" + Record(p); }, 0},
    {"position 0", [](uint64_t) { return Record(0); }, 63},
    {"position past the end", [](uint64_t p) { return Record(kTargetSize + p); }, 0},
    {"second value past 32767", [](uint64_t p) { return std::to_string(p) + ",32768\r\n"; }, 6},
    {"joining tab", [](uint64_t p) { return std::to_string(p) + "\t5,0\r\n"; }, 65},
    {"exponent", [](uint64_t p) { return std::to_string(p) + "E0,0\r\n"; }, 0},
    {"type suffix", [](uint64_t p) { return std::to_string(p) + "&,0\r\n"; }, 0},
};

// Each kind of record at the first record, in the first chunk, in the middle, in the last chunk
// and at the last record of a million plain ones.
TEST_P(OnePassTest, EachUndecidableRecordInEachPartOfTheList) {
  const List list = PlainList(Records(), 1);
  const double fractions[] = {0.0, 0.01, 0.5, 0.99, 1.0};
  for (const Undecidable& kind : kUndecidable) {
    for (const double fraction : fractions) {
      const size_t index = std::min(list.RecordAt(fraction), Records() - 1);
      const std::string label = std::string(kind.name) + " at record " + std::to_string(index + 1);
      const Outcome outcome =
          ExpectSameBothWays(list.With(index, kind.record(4097 + index)), Arguments(), label);
      EXPECT_EQ(outcome.exit_code, kind.exit_code) << label;
    }
  }
}

// For N threads the pass splits near k/N of the list. The record it cannot decide is the first
// whose first byte is at or past that point, or the one before it, whose line end may be the
// chunk's last bytes. The kinds take turns.
class SplitTest : public ::testing::TestWithParam<std::tuple<Variant, int>> {};

TEST_P(SplitTest, UndecidableRecordOnEitherSideOfEverySplit) {
  const auto& [variant, parts] = GetParam();
  if (!variant.arguments.empty() && variant.arguments.front() == "-j" && !TakesJobs()) {
    GTEST_SKIP() << "this build of the program takes no -j";
  }
  const List list = PlainList(kRecords, 2 + parts);
  size_t turn = static_cast<size_t>(parts);
  for (int part = 1; part < parts; ++part) {
    if (std::gcd(part, parts) != 1) continue;
    const size_t first = list.RecordAt(static_cast<double>(part) / parts);
    for (const size_t index : {first - 1, first}) {
      const Undecidable& kind = kUndecidable[turn++ % std::size(kUndecidable)];
      const std::string label = std::string(kind.name) + " at record " + std::to_string(index + 1) +
                                " near " + std::to_string(part) + "/" + std::to_string(parts);
      RunOptions options;
      options.arguments = variant.arguments;
      ExpectSameBothWays(list.With(index, kind.record(8193 + index)), options, label);
    }
  }
}

// Records near every split mark bytes of one page, some the same byte, so that threads meet
// there; and the second half of the list repeats the first, so that each position is changed in
// one chunk and found marked in another (the -v counts tell them apart).
TEST_P(OnePassTest, ThreadsMeetOnOnePageAndRepeatPositions) {
  List list = PlainList(kRecords / 2, 3);
  std::string text = list.text;
  for (int parts = 2; parts <= 16; ++parts) {
    for (int part = 1; part < parts; ++part) {
      const size_t first = list.RecordAt(static_cast<double>(part) / parts);
      for (size_t index = first - std::min<size_t>(first, 3); index < first + 3; ++index) {
        // As long as the record it replaces, with leading zeros, which keep it plain.
        const std::string digits = std::to_string(5 * kPageSize + 1 + (index * 7) % 64);
        const size_t length = list.starts[index + 1] - list.starts[index];
        const std::string record = std::string(length - 4 - digits.size(), '0') + digits + ",0\r\n";
        text.replace(list.starts[index], record.size(), record);
      }
    }
  }
  const Outcome outcome = ExpectSameBothWays(text + text, Arguments(), "repeated list");
  EXPECT_EQ(outcome.exit_code, 0);
  if (Verbose()) {
    EXPECT_NE(outcome.standard_error.find("records read"), std::string::npos)
        << outcome.standard_error;
  }
}

// A record past the end after a million plain ones, and plain ones after it.
TEST_P(OnePassTest, RecordPastTheEndAfterAMillionPlainOnes) {
  const List list = PlainList(kRecords, 4);
  const std::string text = list.text + Record(kTargetSize + 100) + Record(7) + Record(8);
  const Outcome outcome = ExpectSameBothWays(text, Arguments(), "past the end");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.target.size(), kTargetSize + 100);
}

// The target with holes where `holes` says (page numbers), data elsewhere.
MakeTarget SparseTarget(std::vector<size_t> holes) {
  return [holes = std::move(holes)](const std::string& path) {
    WholeTarget(path);
    const int file = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0) << strerror(errno);
    for (const size_t page : holes) {
      ASSERT_EQ(fallocate(file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                          static_cast<off_t>(page * kPageSize), static_cast<off_t>(kPageSize)),
                0)
          << strerror(errno);
    }
    close(file);
  };
}

bool CanPunchHoles() {
  ScratchDirectory directory;
  const std::string path = directory.PathOf("probe");
  WriteFile(path, std::string(4 * kPageSize, 'x'));
  const int file = open(path.c_str(), O_RDWR | O_CLOEXEC);
  const bool punched =
      file >= 0 && fallocate(file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                             static_cast<off_t>(kPageSize), static_cast<off_t>(kPageSize)) == 0;
  if (file >= 0) close(file);
  return punched;
}

// A mark into a page of a hole, in the first chunk, the middle and the last chunk of plain
// records that mark only pages of data.
TEST_P(OnePassTest, MarkIntoAHolePage) {
  if (!CanPunchHoles()) {
    GTEST_SKIP() << "the temporary directory's file system cannot punch holes";
  }
  const size_t hole_pages[] = {3, kTargetSize / kPageSize / 2, kTargetSize / kPageSize - 1};
  const MakeTarget target = SparseTarget({std::begin(hole_pages), std::end(hole_pages)});
  // Plain records into the first page only, which holds data.
  List list;
  std::mt19937 generator(5);
  for (size_t index = 0; index < kRecords; ++index) list.Add(Record(1 + generator() % kPageSize));
  for (const double fraction : {0.01, 0.5, 0.99}) {
    for (const size_t page : hole_pages) {
      const size_t index = list.RecordAt(fraction);
      const std::string label =
          "page " + std::to_string(page) + " at record " + std::to_string(index + 1);
      const Outcome outcome = ExpectSameBothWays(list.With(index, Record(page * kPageSize + 10)),
                                                 Arguments(), label, target);
      EXPECT_EQ(outcome.exit_code, 0) << label;
    }
  }
}

// The file system fills up when the run marks a hole: today's path says "Disk full" at that
// record, and the pass must leave it to say so.
TEST_P(OnePassTest, FullFileSystemDuringTheRun) {
  const List list = PlainList(kRecords / 4, 6, 64 * kPageSize);
  const size_t hole = 80;
  const std::string text = list.With(list.RecordAt(0.5), Record(hole * kPageSize + 1)) +
                           Record(hole * kPageSize + kPageSize + 1) + Record(9);
  const size_t target_pages = 128;
  const auto run = [&](bool one_pass_off) {
    ScratchDirectory scratch;
    const std::string directory = scratch.PathOf("mounted");
    EXPECT_EQ(mkdir(directory.c_str(), 0755), 0);
    const size_t room = text.size() + target_pages * kPageSize + (size_t{1} << 20);
    PrivateMount mount(directory, "tmpfs", "size=" + std::to_string(room));
    std::optional<Outcome> outcome;
    if (!mount.failure().empty()) return std::make_pair(outcome, mount.failure());
    WriteFile(mount.PathOf("white.dat"), text);
    WriteFile(mount.PathOf("doom.wad"), TargetBytes().substr(0, 64 * kPageSize));
    EXPECT_EQ(
        truncate(mount.PathOf("doom.wad").c_str(), static_cast<off_t>(target_pages * kPageSize)),
        0);
    // Room for one page more.
    const std::string filler = mount.PathOf("filler");
    const int file = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    const std::string block(kPageSize, 'f');
    while (write(file, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
    }
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(ftruncate(file, lseek(file, 0, SEEK_END) - static_cast<off_t>(kPageSize)), 0);
    close(file);
    RunOptions options = Arguments();
    options.mount_namespace_of = mount.holder();
    const SwitchSetting setting(one_pass_off);
    const RunResult result = RunVeldrim(directory, options);
    outcome = Outcome{ReadFile(mount.PathOf("doom.wad")), result.standard_output,
                      result.standard_error, result.exit_code, result.signal};
    return std::make_pair(outcome, std::string());
  };
  const auto [one_pass, reason] = run(false);
  if (!one_pass) GTEST_SKIP() << reason;
  const auto [by_record, unused] = run(true);
  ASSERT_TRUE(by_record);
  EXPECT_EQ(by_record->exit_code, 61);
  EXPECT_NE(by_record->standard_error.find("No space left on device at record"), std::string::npos)
      << by_record->standard_error;
  EXPECT_EQ(one_pass->standard_output, by_record->standard_output);
  EXPECT_EQ(one_pass->standard_error, by_record->standard_error);
  EXPECT_EQ(one_pass->exit_code, by_record->exit_code);
  EXPECT_TRUE(one_pass->target == by_record->target)
      << FirstDifference(one_pass->target, by_record->target);
}

// "12,288", as a notice writes a length.
std::string Grouped(size_t number) {
  std::string digits = std::to_string(number);
  for (size_t end = digits.size(); end > 3; end -= 3) digits.insert(end - 3, ",");
  return digits;
}

// Whether `process` is running still, not a zombie waiting for its parent.
bool StillRunning(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  if (!std::getline(status, line)) return false;
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

// Whether `target` is what plain writes of `list` in list order leave on `original` when the file
// is cut to `cut` between two records: the records before some k marked before the cut, the rest
// after it, the file grown back only by marks past the cut. Empty when it is; else why not.
std::string OutcomeOfSomeCut(const std::string& target, const std::string& original,
                             const std::vector<uint32_t>& positions, size_t cut) {
  if (target.size() < cut || target.size() > original.size()) {
    return "the target is " + std::to_string(target.size()) + " bytes long";
  }
  std::string below = original.substr(0, cut);
  // The last record that marks each offset past the cut; -1 for none.
  std::vector<int64_t> last(original.size() - cut, -1);
  for (size_t index = 0; index < positions.size(); ++index) {
    const size_t offset = positions[index] - 1;
    if (offset < cut) {
      below[offset] = '\x04';
    } else {
      last[offset - cut] = static_cast<int64_t>(index);
    }
  }
  if (target.compare(0, cut, below) != 0) return "a byte before the cut differs";
  // k must be above the last record of every offset left unmarked, and at most the last record of
  // every offset marked.
  int64_t unmarked_above = -1;
  int64_t marked_below = static_cast<int64_t>(positions.size());
  size_t marked_end = cut;
  for (size_t offset = cut; offset < original.size(); ++offset) {
    const int64_t record = last[offset - cut];
    const bool marked = offset < target.size() && target[offset] == '\x04';
    if (offset < target.size() && !marked && target[offset] != '\0') {
      return "offset " + std::to_string(offset) + " holds neither a mark nor a zero";
    }
    if (marked) {
      if (record < 0) return "offset " + std::to_string(offset) + " is marked but never listed";
      marked_below = std::min(marked_below, record);
      marked_end = offset + 1;
    } else if (record >= 0) {
      unmarked_above = std::max(unmarked_above, record);
    }
  }
  if (marked_end != target.size()) return "the target grew past its last mark";
  if (unmarked_above >= marked_below) {
    return "record " + std::to_string(unmarked_above + 1) + " lost its mark past the cut while " +
           "record " + std::to_string(marked_below + 1) + " before it kept one";
  }
  return "";
}

// Another process shrinks the target while the run runs, at moments the test cannot tie to the
// pass; each outcome must be one that plain writes in list order give, with the run's report and
// exit code those of a run that met no error.
TEST_P(OnePassTest, ShrinkByAnotherProcessDuringTheRun) {
  const List list = PlainList(Records(), 7);
  const size_t cut = kTargetSize / 2 + 100;
  ScratchDirectory source;
  WriteFile(source.PathOf("white.dat"), list.text);
  int during = 0;
  for (const int delay : {0, 1, 2, 4, 8, 16}) {
    ScratchDirectory directory;
    ASSERT_EQ(link(source.PathOf("white.dat").c_str(), directory.PathOf("white.dat").c_str()), 0)
        << strerror(errno);
    WholeTarget(directory.PathOf("doom.wad"));
    std::thread shrink;
    std::atomic<bool> shrunk_while_running = false;
    RunOptions options = Arguments();
    options.time_limit = std::chrono::seconds(300);
    options.started = [&](pid_t process) {
      shrink = std::thread([&, process] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const bool shrunk =
            truncate(directory.PathOf("doom.wad").c_str(), static_cast<off_t>(cut)) == 0;
        shrunk_while_running = shrunk && StillRunning(process);
      });
    };
    const RunResult result = RunVeldrim(directory.path(), options);
    shrink.join();
    if (!shrunk_while_running) continue;
    ++during;
    const std::string label = "shrunk after " + std::to_string(delay) + " ms";
    EXPECT_EQ(result.exit_code, 0) << label;
    EXPECT_EQ(result.standard_output, "") << label;
    // A shrink before the run opened the target is a cut before the first record, after which
    // the marks past the cut grow the target.
    const std::string grown = "veldrim: doom.wad grew from " + Grouped(cut) + " to " +
                              Grouped(std::filesystem::file_size(directory.PathOf("doom.wad"))) +
                              " bytes\n";
    if (!Verbose()) {
      EXPECT_TRUE(result.standard_error.empty() || result.standard_error == grown)
          << label << ": " << result.standard_error;
    }
    EXPECT_EQ(OutcomeOfSomeCut(directory.Read("doom.wad"), TargetBytes(), list.positions, cut), "")
        << label;
  }
  EXPECT_GT(during, 0) << "every run ended before the shrink";
}

// The target of the whole-run fuzzer, which every list of its corpus is written for.
MakeTarget SmallTarget() {
  return [](const std::string& path) { WriteFile(path, "0123456789ABCDEF"); };
}

// The seed lists of the whole-run fuzzer, the records that its findings placed around the
// reader's blocks, and seeded lists that mix every kind of field into long runs of plain records:
// the same run both ways. A file-size limit keeps a mark far past the end from growing the
// target by gigabytes; such a mark is "Disk full" both ways.
TEST_P(OnePassTest, DifferentialLists) {
  std::vector<std::pair<std::string, std::string>> lists;
  for (const auto& entry : std::filesystem::directory_iterator(VELDRIM_WHOLE_RUN_CORPUS)) {
    lists.emplace_back("seed " + entry.path().filename().string(), ReadFile(entry.path()));
  }
  ASSERT_FALSE(lists.empty());
  const std::string around_blocks[] = {
      "123,45\r\n7 8\r\n",
      "1\r\n\n2 3\r\n",
      "5\n\r7 1\r\n9 9",
      "9 9\x1A"
      "1 1",
      std::string("1\0"
                  "2 3 4\r\n",
                  8),
      "12 3 \r\n,4\r\n",
      "4 5\r\n  ",
      "&H10 2D2\r\n1.5# 7%\r\n",
      "000000012,-32768\r\n0000000013 +32767\r\n-0 1",
      "+7,32768\r\n",
      "4294967297,1\r\n",
  };
  const List plain = PlainList(3000, 8, 4096);
  for (const std::string& record : around_blocks) {
    for (const size_t boundary : {512u, 4096u}) {
      for (const size_t index :
           {plain.RecordAt(static_cast<double>(boundary) / plain.text.size()) - 1,
            plain.RecordAt(static_cast<double>(boundary) / plain.text.size())}) {
        lists.emplace_back("block record at record " + std::to_string(index + 1),
                           plain.With(index, record));
      }
    }
  }
  const std::string fields[] = {"7",    "&H1F",   "+5",  "-3",   "1.5",   "2D2",
                                "9%",   "70000&", "",    " 12 ", "1E400", "000000000000042",
                                "3\t4", "5;6",    "abc", "0",    "32768"};
  const std::string separators[] = {",", " ", "\r\n", "\r", "\n", ", ", "\x1A"};
  std::mt19937 generator(9);
  for (int seed = 0; seed < 24; ++seed) {
    const List list = PlainList(seed % 2 == 0 ? 200'000 : 2000, 10 + seed, 1 << 16);
    std::string tail;
    for (int field = 0; field < 40; ++field) {
      tail += generator() % 3 == 0 ? fields[generator() % std::size(fields)]
                                   : std::to_string(1 + generator() % 65536);
      tail += generator() % 4 == 0 ? separators[generator() % std::size(separators)]
                                   : (field % 2 == 0 ? "," : "\r\n");
    }
    lists.emplace_back("mixed list " + std::to_string(seed),
                       list.With(list.RecordAt(generator() % 100 / 100.0), tail));
  }
  RunOptions options = Arguments();
  options.file_size_limit = rlim_t{1} << 20;
  for (const auto& [label, list] : lists) ExpectSameBothWays(list, options, label, SmallTarget());
}

INSTANTIATE_TEST_SUITE_P(Variants, OnePassTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// The splits of 2 to 16 threads; -v keeps the path record by record, and a million reads of a byte
// for each split would take long, so it runs the parts table alone.
INSTANTIATE_TEST_SUITE_P(Splits, SplitTest,
                         ::testing::Combine(::testing::Values(kVariants[0], kVariants[2],
                                                              kVariants[3]),
                                            ::testing::Range(2, 17)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace veldrim::end_to_end
