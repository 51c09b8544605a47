#include "hosts/command_line/list_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/command_line/misread_list_refusal.h"
#include "hosts/hosted/host_files.h"
#include "platform/dos_services_wrapper.h"
#include "support/program_harness.h"
#include "support/tool_doubles.h"

namespace veldrim::testing {
namespace {

struct ScanCase {
  const char* name;
  std::string list;
  bool may_join;
  bool may_join_with_line_feeds_as_line_ends;
};

void PrintTo(const ScanCase& test, std::ostream* stream) { *stream << test.name; }

class ScanListJoinerTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanListJoinerTest, FindsWhatCouldJoinDigits) {
  SimulatedDos dos;
  dos.AddFile(kPositionListPath, GetParam().list);
  EXPECT_EQ(ScanList(dos, kPositionListPath, false).joiner, GetParam().may_join);
  EXPECT_EQ(ScanList(dos, kPositionListPath, true).joiner,
            GetParam().may_join_with_line_feeds_as_line_ends);
  EXPECT_TRUE(dos.OpenHandles().empty());
}

// Where one read of the first pass ends and the next begins.
std::string AtTheScanBoundary(std::string_view before, std::string_view after) {
  return std::string(kListScanBlockSize - before.size(), ' ') + std::string(before) +
         std::string(after);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ScanListJoinerTest,
    ::testing::Values(
        ScanCase{"Empty", "", false, false}, ScanCase{"CrLfLines", "1,0\r\n2,0\r\n", false, false},
        ScanCase{"LineFeedFirst", "\n1,0\r\n", true, false},
        ScanCase{"LineFeedAlone", "1,0\r\n2,0\n", true, false},
        ScanCase{"Tab", "1\t0\r\n", true, true},
        ScanCase{"Nul", std::string("1,0\0", 4), true, true},
        ScanCase{"OnlyAfterTheEndOfTheList", "1,0\r\n\x1a\t\n", false, false},
        ScanCase{"CrLfAcrossTheScanBoundary", AtTheScanBoundary("\r", "\n"), false, false},
        ScanCase{"LineFeedAloneAcrossTheScanBoundary", AtTheScanBoundary("0", "\n"), true, false},
        ScanCase{"TabAfterTheScanBoundary", AtTheScanBoundary("", "1\t2"), true, true}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

// What the first pass must find, byte by byte.
bool HoldsJoinerBeforeTheEnd(std::string_view list, bool line_feeds_end_lines) {
  for (size_t index = 0; index < list.size() && list[index] != '\x1a'; ++index) {
    const char byte = list[index];
    const bool bare_line_feed = byte == '\n' && (index == 0 || list[index - 1] != '\r');
    if (byte == '\t' || byte == '\0' || (bare_line_feed && !line_feeds_end_lines)) return true;
  }
  return false;
}

// Lists of CR LF lines with now and then a byte that could join, anywhere in a word of eight or
// in a block of the scan: every CR LF lies somewhere across a word's boundary too.
TEST(ScanListJoinerTest, FindsWhatAByteByByteScanFinds) {
  std::mt19937 random(7919);
  const std::string rare = {'\t', '\0', '\n', '\x1a'};
  for (int trial = 0; trial < 400; ++trial) {
    const size_t length = trial < 300 ? random() % 60 : kListScanBlockSize - 8 + random() % 20;
    std::string list;
    while (list.size() < length) {
      const uint32_t pick = random() % 256;
      if (pick == 0) {
        list += rare[random() % rare.size()];
      } else if (pick < 64) {
        list += "\r\n";
      } else {
        list += pick % 2 == 0 ? '7' : ',';
      }
    }
    SimulatedDos dos;
    dos.AddFile(kPositionListPath, list);
    for (const bool line_feeds_end_lines : {false, true}) {
      EXPECT_EQ(ScanList(dos, kPositionListPath, line_feeds_end_lines).joiner,
                HoldsJoinerBeforeTheEnd(list, line_feeds_end_lines))
          << ::testing::PrintToString(list);
    }
  }
}

TEST(ScanListJoinerTest, ListThatCannotBeOpenedHoldsNothing) {
  SimulatedDos dos;
  EXPECT_FALSE(ScanList(dos, kPositionListPath, false).joiner);
}

// The program's run over the list finds the join as the reader tells it, and leaves no trace:
// no file made or changed, nothing on the console, every handle closed, and what start-up set
// given back.
TEST(FindMisreadingsJoinTest, FindsTheFirstJoinAndChangesNothing) {
  SimulatedDos dos;
  dos.AddFile(kPositionListPath, "1,0\r\n2,0\r\n3\t4,0\r\n5\t6,0\r\n");
  dos.AddFile("C:\\OTHER.DAT", "x");
  const CriticalErrorVector vector_before = dos.critical_error_vector();
  const bool break_checking_before = dos.break_checking();

  const std::optional<JoinedDigits> joined = FindMisreadings(dos, {}, {.joiner = true}).joined;
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->place.record, 3u);
  EXPECT_EQ(joined->place.line, 3u);
  EXPECT_EQ(joined->place.item, RunObserver::Item::kPosition);
  EXPECT_EQ(joined->joiner, '\t');
  EXPECT_EQ(joined->before, "3");
  EXPECT_EQ(joined->after, "4");
  EXPECT_EQ(dos.FilePaths(), (std::vector<std::string>{"C:\\OTHER.DAT", kPositionListPath}));
  EXPECT_EQ(dos.console_output(), "");
  EXPECT_TRUE(dos.OpenHandles().empty());
  EXPECT_EQ(dos.critical_error_vector().handler, vector_before.handler);
  EXPECT_EQ(dos.break_checking(), break_checking_before);
}

struct FindCase {
  const char* name;
  std::string list;
  bool line_feeds_end_lines;
  bool found;
};

void PrintTo(const FindCase& test, std::ostream* stream) { *stream << test.name; }

class FindMisreadingsJoinTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindMisreadingsJoinTest, DecidesAsTheReaderReads) {
  SimulatedDos dos;
  dos.AddFile(kPositionListPath, GetParam().list);
  dos.AddFile(kTargetPath, "abc");
  EXPECT_EQ(FindMisreadings(dos, {.line_feeds_end_lines = GetParam().line_feeds_end_lines},
                            {.joiner = true})
                .joined.has_value(),
            GetParam().found);
  EXPECT_EQ(dos.FileContents(kTargetPath), "abc");
  EXPECT_EQ(dos.console_output(), "");
  EXPECT_TRUE(dos.OpenHandles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FindMisreadingsJoinTest,
    ::testing::Values(
        FindCase{"UnixLineEnds", "1,0\n2,0\n", false, true},
        FindCase{"UnixLineEndsAsLineEnds", "1,0\n2,0\n", true, false},
        FindCase{"TabThatJoinsNothing", "1,0\t\r\n", false, false},
        // The run ends at the error before the field: the run itself would never read it.
        FindCase{"JoinAfterAnError", "1,70000\r\n3\t4,0\r\n", false, false},
        FindCase{"JoinAfterAPositionBelowOne", "0,0\r\n3\t4,0\r\n", false, false},
        FindCase{"JoinAfterTheEndOfTheList",
                 "1,0\r\n\x1a"
                 "3\t4,0\r\n",
                 false, false}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return info.param.name; });

// The host's files as far as the check asks of them: whether the list is a disk file.
class ListKind final : public HostFiles {
 public:
  explicit ListKind(bool disk_file) : disk_file_(disk_file) {}

  void NameFiles(const NamedFiles& /*files*/) override {}
  bool EntryExists(const std::string& /*file*/) const override { return false; }
  bool IsDiskFile(std::string_view dos_path) const override {
    EXPECT_EQ(dos_path, kPositionListPath);
    return disk_file_;
  }
  FileCopy CopyToNewFile(uint16_t /*handle*/, const std::string& /*copy*/,
                         bool /*unless_empty*/) override {
    ADD_FAILURE() << "the check copies nothing";
    return {FileCopy::Outcome::kFailed, "not here"};
  }

 private:
  bool disk_file_;
};

// A misread list in a file is refused before the run: the target neither opened nor created,
// nothing written, nothing on the console, every handle closed.
TEST(CheckListTest, RefusesTheListBeforeTheRun) {
  SimulatedDos dos;
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, "1,0\r\n2,0\n3,0\n");
  FaultStagingDos platform(dos);
  DosNames names;
  KeptOutput error;
  NoHostErrors next;
  MisreadListRefusal refusal(names, error, next);

  const std::optional<JoinedDigits> joined = CheckList(platform, ListKind(true), {}).joined;
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(refusal.WriteRefusal(*joined), 65);
  EXPECT_EQ(next.runs, 0);
  EXPECT_EQ(error.written,
            "veldrim: WHITE.DAT line 2, record 2, second value: a line feed without a carriage "
            "return joins \"0\" and \"3\" into one number; convert the line ends with sed "
            "'s/$/\\r/' or run with --lf\n");
  EXPECT_EQ(dos.console_output(), "");
  EXPECT_EQ(dos.FilePaths(), (std::vector<std::string>{kPositionListPath}));
  EXPECT_TRUE(dos.OpenHandles().empty());
  EXPECT_EQ(platform.CallCount(Service::kWriteHandle), 0);
  EXPECT_EQ(platform.CallCount(Service::kCreateHandle), 0);
}

// A list that is not a disk file (a device, a FIFO) is read once: the check does not touch it,
// and the run reads it whole.
TEST(CheckListTest, ListThatIsNoDiskFileIsNotReadBeforeTheRun) {
  SimulatedDos dos;
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddCharacterDevice(kPositionListPath, kDeviceCharacter, "1,0\t\r\n");
  FaultStagingDos platform(dos);
  NoHostErrors next;

  EXPECT_FALSE(CheckList(platform, ListKind(false), {}).checked);
  EXPECT_TRUE(platform.trace().empty());
  EXPECT_EQ(RunUntilTerminate(platform, [&] { RunProgram(platform, nullptr, &next); }), 0);
  int list_opens = 0;
  for (const DosCall& call : platform.trace()) {
    if (call.service == Service::kOpenHandle && call.name == kPositionListPath) ++list_opens;
  }
  EXPECT_EQ(list_opens, 1);
  EXPECT_EQ(dos.FileContents(kTargetPath), "\x04");
}

// Stands for a target that can be written but not read: an open of it for reading is refused.
class WriteOnlyTarget final : public DosServicesWrapper<WriteOnlyTarget> {
 public:
  using DosServicesWrapper::DosServicesWrapper;

  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override {
    if (path == kTargetPath && (access & kAccessCodeBits) != kAccessCodeWrite) {
      return DosResult<uint16_t>::Failure(DosError::kAccessDenied);
    }
    return target().OpenHandle(path, access);
  }
};

// The pass never opens the target, so one that can only be written is marked by the run after a
// pass over a list that may join but does not.
TEST(CheckListTest, TargetThatCanOnlyBeWrittenIsMarkedAfterThePass) {
  for (const bool line_feeds_end_lines : {false, true}) {
    SimulatedDos dos;
    dos.SetStandardOutput(HandleKind::kFile);
    dos.AddFile(kPositionListPath, "2,0\t\r\n3,0\n");
    dos.AddFile(kTargetPath, "abcd");
    FaultStagingDos staged(dos);
    WriteOnlyTarget platform(staged);

    EXPECT_FALSE(CheckList(platform, ListKind(true), {.line_feeds_end_lines = line_feeds_end_lines})
                     .joined.has_value());
    for (const DosCall& call : staged.trace()) {
      if (call.service == Service::kOpenHandle) {
        EXPECT_EQ(call.name, kPositionListPath);
      }
    }
    EXPECT_GT(staged.CallCount(Service::kOpenHandle), 1) << "the pass has run";
    EXPECT_TRUE(dos.OpenHandles().empty());
    EXPECT_EQ(RunUntilTerminate(staged, [&] { RunProgram(platform); }), 0);
    EXPECT_EQ(dos.FileContents(kTargetPath),
              "a\x04\x04"
              "d");
  }
}

}  // namespace
}  // namespace veldrim::testing

namespace veldrim::testing {
namespace {

struct MisreadingCase {
  const char* name;
  std::string list;
  std::string pairs;         // what the first line with other than two fields says, or empty
  std::string pairs_at_end;  // the same where the list ends before a second value
  std::string number_text;   // "line 1: 64h reads as 64; ...", or empty
};

void PrintTo(const MisreadingCase& test, std::ostream* stream) { *stream << test.name; }

class FindMisreadingsTest : public ::testing::TestWithParam<MisreadingCase> {};

std::string PairsSaid(const std::optional<LinePairs::Finding>& finding) {
  return finding ? PairsExplanation(*finding) : "";
}

// The reading decides, whatever the first scan found: every kind is asked for.
TEST_P(FindMisreadingsTest, SaysWhatTheReaderReads) {
  SimulatedDos dos;
  dos.AddFile(kPositionListPath, GetParam().list);
  const ListCheck check = FindMisreadings(dos, {}, {.joiner = false, .pairs = true, .text = true});
  EXPECT_TRUE(check.checked);
  EXPECT_EQ(PairsSaid(check.pairs), GetParam().pairs);
  EXPECT_EQ(PairsSaid(check.pairs_at_end), GetParam().pairs_at_end);
  EXPECT_EQ(check.number_text ? "line " + std::to_string(check.number_text->line) + ": " +
                                    check.number_text->reading
                              : "",
            GetParam().number_text);
  EXPECT_TRUE(dos.OpenHandles().empty());
}

const char kOneHundredAlone[] =
    "line 1 holds one field, so \"200\" on line 2 is read as its second value; each line needs "
    "a second value: write 100,0";

INSTANTIATE_TEST_SUITE_P(
    Lists, FindMisreadingsTest,
    ::testing::Values(
        MisreadingCase{"Pairs", "1,0\r\n2 0\r\n", "", "", ""},
        MisreadingCase{"PositionsOnly", "100\r\n200\r\n", kOneHundredAlone, kOneHundredAlone, ""},
        MisreadingCase{"OddCountOfPositions", "100\r\n200\r\n300\r\n", kOneHundredAlone,
                       kOneHundredAlone, ""},
        MisreadingCase{"LastPositionAlone", "1,0\r\n3", "",
                       "line 2 holds one field; each line needs a second value: write 3,0", ""},
        MisreadingCase{"ThreeFields", "1,5,7\r\n2,6\r\n",
                       "line 1 holds more than two fields, so \"7\" is read as the position of "
                       "the next record; write one position and its second value on each line: "
                       "1,5",
                       "line 1 holds more than two fields, so \"7\" is read as the position of "
                       "the next record; write one position and its second value on each line: "
                       "1,5",
                       ""},
        MisreadingCase{"FourFields", "1 0 2 0\r\n",
                       "line 1 holds more than two fields, so \"2\" is read as the position of "
                       "the next record; write one position and its second value on each line: "
                       "1,0",
                       "line 1 holds more than two fields, so \"2\" is read as the position of "
                       "the next record; write one position and its second value on each line: "
                       "1,0",
                       ""},
        // A blank line and spaces after the last line end have failures of their own.
        MisreadingCase{"BlankLine", "1,0\r\n\r\n3,0\r\n", "", "", ""},
        MisreadingCase{"BlankLineAtTheEnd", "1,0\r\n\r\n", "", "", ""},
        MisreadingCase{"SpacesAtTheEnd", "1,0\r\n  ", "", "", ""},
        MisreadingCase{"EndAt1Ah",
                       "1,0\r\n\x1a"
                       "2\r\n",
                       "", "", ""},
        MisreadingCase{"QuotesAndByteOrderMark",
                       "\xEF\xBB\xBF"
                       "1,0\r\n\"2\",0\r\n",
                       "", "", ""},
        MisreadingCase{"AssemblerHexadecimal", "1,0\r\n64h,0\r\n", "", "",
                       "line 2: 64h reads as 64; hexadecimal is written &H64"},
        MisreadingCase{"SecondValue", "1,1F\r\n", "", "",
                       "line 1: 1F reads as 1; hexadecimal is written &H1F"},
        MisreadingCase{"HexadecimalAndOctal", "&H1F,&HA0\r\n&O17,0\r\n", "", "", ""},
        // A semicolon between the numbers has its own warning.
        MisreadingCase{"Semicolons", "1;0\r\n2;0\r\n3;0\r\n", "", "", ""},
        // The run would end at the error before it.
        MisreadingCase{"AfterAnError", "1,70000\r\n64h,0\r\n2\r\n", "", "", ""}),
    [](const ::testing::TestParamInfo<MisreadingCase>& info) { return info.param.name; });

// Every list that the reading finds something in is a candidate of the first scan, of that kind:
// random lists of the bytes that matter, in blocks of every size that the reads give.
TEST(ScanListTest, FindsEveryListThatTheReadingFindsSomethingIn) {
  std::mt19937 random(28);
  const std::string alphabet = "1234567890,,,  \r\n\r\n\r\nhFx&H.%\"\x1a";
  int found = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::string list;
    const size_t length = trial < 3800 ? random() % 40 : kListScanBlockSize - 20 + random() % 40;
    while (list.size() < length) {
      list += random() % 4 == 0 ? std::string(1, alphabet[random() % alphabet.size()])
                                : std::to_string(random() % 100) + ",0\r\n";
    }
    for (const bool line_feeds_end_lines : {false, true}) {
      SimulatedDos dos;
      dos.AddFile(kPositionListPath, list);
      const ListCandidates candidates = ScanList(dos, kPositionListPath, line_feeds_end_lines);
      if (candidates.joiner) continue;
      const ListCheck check = FindMisreadings(dos, {.line_feeds_end_lines = line_feeds_end_lines},
                                              {.joiner = false, .pairs = true, .text = true});
      if (check.pairs || check.pairs_at_end) {
        ++found;
        EXPECT_TRUE(candidates.pairs) << ::testing::PrintToString(list);
      }
      if (check.number_text) {
        ++found;
        EXPECT_TRUE(candidates.text) << ::testing::PrintToString(list);
      }
    }
  }
  EXPECT_GT(found, 300);
}

}  // namespace
}  // namespace veldrim::testing
