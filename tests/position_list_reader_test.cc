/*
 * Runs position lists through the item reader on a simulated DOS and compares the records
 * delivered, and the code of the error that ended the run if one did. Cases that depend only on
 * contents go through ReadListFile; those that count or refuse reads put a FaultStagingDos over a
 * SimulatedDos and pass both to ReadRecordByRecord. Tests that need their own order of calls build
 * a Program: RunStartup comes first, then OpenFile, and a record is BeginItemInput, one long item,
 * one integer item and EndItemInput. The list is opened there as file number 2.
 */
#include "input/position_list_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "driver/program.h"
#include "runtime/error_numbers.h"
#include "runtime/run_startup.h"
#include "support/program_harness.h"
#include "support/record_by_record_reading.h"

namespace veldrim::testing {
namespace {

// The same list on a character device, which delivers one byte per read.
ListReading ReadDevice(const std::string& contents) {
  SimulatedDos dos;
  // The wrapper stages no refusal here; it is built because ReadRecordByRecord takes both the
  // simulated system and the platform the program calls.
  FaultStagingDos platform(dos);
  dos.AddCharacterDevice(kPositionListPath, 0x8080, contents);
  return ReadRecordByRecord(dos, platform);
}

// One list and its outcome. The records are those completed before the reading ended, so a case
// may expect both records and an error: a position whose second value fails is not among them.
struct ListCase {
  std::string label;
  std::string contents;
  Records records;
  std::optional<uint8_t> error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListCase. A failing case is then shown by its label instead of a dump of the object's bytes.
void PrintTo(const ListCase& test_case, std::ostream* out) { *out << test_case.label; }

class PositionListTest : public ::testing::TestWithParam<ListCase> {};

// Records and error are both checked without stopping at the first mismatch, so a failure shows
// how far the reading got as well as how it ended.
TEST_P(PositionListTest, DeliversTheRecordsOrTheError) {
  const ListCase& test_case = GetParam();
  const ListReading outcome = ReadListFile(test_case.contents);
  EXPECT_EQ(outcome.records, test_case.records);
  EXPECT_EQ(outcome.error, test_case.error);
}

// The code for an item wanted when the data has run out. In OddFieldCount the six fields pair as
// 100 5 and 7 200, the last 6 is taken as a position, and its second value meets the end.
const std::optional<uint8_t> kPastEnd = 62;
const std::optional<uint8_t> kClean = std::nullopt;

// Labels become test names, so they must be unique and hold only letters, digits or underscores.
// Lists with a NUL need an explicit length, since a plain literal would end there; the 7 in
// NulDropped also cuts off the final line feed. Literals are split after \x1A where a digit
// follows, or the escape would swallow it. In BareLineFeeds a line feed ends no field: 5, the line
// feed and 200 convert together to 5200, then 6 has no partner. In SpacesAfterLastLine two spaces
// are still data, so another record is begun and fails.
INSTANTIATE_TEST_SUITE_P(
    Lists, PositionListTest,
    ::testing::Values(
        ListCase{"Empty", "", {}, kClean},
        ListCase{"SubFirst",
                 "\x1A"
                 "100,5\r\n",
                 {},
                 kClean},
        ListCase{"CommaAndCrLf", "100,5\r\n", {{100, 5}}, kClean},
        ListCase{"NoLineEnd", "100 5", {{100, 5}}, kClean},
        ListCase{"SpacesAroundComma", "  100  ,  5  \r\n", {{100, 5}}, kClean},
        ListCase{"RecordAcrossLines", "100\r\n5\r\n", {{100, 5}}, kClean},
        ListCase{"TwoRecordsOnALine", "100 5 200 6\r\n", {{100, 5}, {200, 6}}, kClean},
        ListCase{"OddFieldCount", "100 5 7\r\n200 6\r\n", {{100, 5}, {7, 200}}, kPastEnd},
        ListCase{"BareLineFeeds", "100 5\n200 6\n", {{100, 5200}}, kPastEnd},
        ListCase{"TabInsideField", "100\t5\r\n", {}, kPastEnd},
        ListCase{"BlankLineAtEnd", "100 5\r\n\r\n", {{100, 5}}, kPastEnd},
        ListCase{"SubEndsTheData",
                 "100 5\r\n\x1A"
                 "200 6\r\n",
                 {{100, 5}},
                 kClean},
        ListCase{"SpacesAfterLastLine", "100 5\r\n  ", {{100, 5}}, kPastEnd},
        ListCase{"SpacesBeforeLineEnd", "100 5   \r\n", {{100, 5}}, kClean},
        ListCase{"EmptySecondField", "100,\r\n", {{100, 0}}, kClean},
        ListCase{"CommaStartsALine", "100 5\r\n,7\r\n", {{100, 5}, {0, 7}}, kClean},
        ListCase{"SubInsideARecord", "100\x1A 5", {}, kPastEnd},
        ListCase{"NulDropped",
                 std::string("1\0"
                             "00 5\r\n",
                             7),
                 {{100, 5}},
                 kClean},
        ListCase{"QuotesAreFieldBytes", "\"100\" 5", {{0, 5}}, kClean},
        ListCase{"NulAfterAField", std::string("1 \0 2\r\n", 7), {{1, 0}}, kPastEnd},
        ListCase{"TabAfterAField", "1 \t2\r\n", {{1, 2}}, kClean},
        ListCase{"CarriageReturnAfterLineFeed", "5\n\r6 7", {{56, 7}}, kClean},
        ListCase{"OnlyCommas", ",,", {{0, 0}}, kClean},
        ListCase{"TrailingComma", "1,2,\r\n", {{1, 2}}, kPastEnd},
        ListCase{"CrLfCrLfBetweenFields", "1\r\n\r\n2", {{1, 0}}, kPastEnd},
        ListCase{"SecondValueOutOfRange", "1,2\r\n3,32768\r\n", {{1, 2}}, 6},
        ListCase{"TypeMismatch", "1.5&,0\r\n", {}, 13},
        // Signs, nine and ten digits, and the edges of the 16-bit second value.
        ListCase{"PlainNumbersAtTheirEdges",
                 "000000012,-32768\r\n0000000013 +32767\r\n-2147483648  -0 \r\n",
                 {{12, -32768}, {13, 32767}, {-2147483647 - 1, 0}},
                 kClean},
        ListCase{"TenDigitsBeyond32Bits", "4294967297,1\r\n", {}, 6},
        ListCase{"SecondValueBelow16Bits", "1,-32769\r\n", {}, 6},
        ListCase{"HexadecimalAndSuffixes",
                 "&H10,&HFFFF\r\n7&,3%\r\n1.5#,2!\r\n",
                 {{16, -1}, {7, 3}, {2, 2}},
                 kClean}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.label; });

// A long list read through every placement against the 512-byte blocks: leading spaces move it
// without changing a field.
TEST(PositionListBlockTest, SameRecordsWhereverTheBlocksAreCut) {
  // At least 1200 bytes, so that a list always crosses two or more block boundaries.
  std::string list;
  Records expected;
  for (int record = 1; list.size() < 1200; ++record) {
    // Record 1 is written as 7919,-3 and record 3 as 23757 , -9, while record 4 has two spaces
    // before its CR LF. The differing lengths and separators put digits, signs, commas and line
    // ends at the boundaries. With some hundred records at most, the second value stays far inside
    // 16 bits.
    const int32_t position = record * 7919;
    const int16_t second_value = static_cast<int16_t>(-record * 3);
    list += std::to_string(position) + (record % 3 == 0 ? " , " : ",") +
            std::to_string(second_value) + (record % 4 == 0 ? "  \r\n" : "\r\n");
    expected.emplace_back(position, second_value);
  }
  // Shifts 0 to 511 put each byte of the list at every place in a block once; a shift of 512 would
  // repeat the cuts of shift 0.
  for (size_t shift = 0; shift < 512; ++shift) {
    const ListReading outcome = ReadListFile(std::string(shift, ' ') + list);
    ASSERT_EQ(outcome.records, expected) << "shifted by " << shift;
    ASSERT_EQ(outcome.error, kClean);
  }
  // One byte per read is the extreme case of cutting: every field is split between reads, and the
  // records must still be the same.
  const ListReading device = ReadDevice(list);
  EXPECT_EQ(device.records, expected);
}

TEST(PositionListBlockTest, CharacterDeviceDeliversSubAsData) {
  // No end at 1Ah on a device: it is a field byte, which the conversion stops at.
  const ListReading outcome = ReadDevice("5\x1A,6\r\n");
  // The position converts to 5 because the number stops at the 1Ah byte, and the comma after it
  // still separates the fields. In a file the same byte ends the data, as SubInsideARecord shows.
  EXPECT_EQ(outcome.records, (Records{{5, 6}}));
}

TEST(PositionListReadsTest, OneReadPerBlockTheFirstByTheFirstEndTest) {
  // Lines of 9 bytes, 145 of them, give 1305 bytes: two full blocks and a tail of 281.
  std::string list;
  while (list.size() < 1300) list += "12345,1\r\n";
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.AddFile(kPositionListPath, list);
  const ListReading outcome = ReadRecordByRecord(dos, platform);
  EXPECT_EQ(outcome.error, kClean);
  std::vector<std::string> reads;
  // Opening, closing and other calls are left out, so only the number, size and result of the
  // reads are fixed.
  for (const DosCall& call : platform.trace()) {
    if (call.service == Service::kReadHandle) reads.push_back(Format(call));
  }
  // The fourth read, which returns 0, is how the end is found: this list has no 1Ah, and a short
  // third read alone does not count as the end.
  const std::string tail = std::to_string(list.size() - 1024);
  EXPECT_EQ(reads, (std::vector<std::string>{
                       "3Fh ReadHandle 5 512 -> 512", "3Fh ReadHandle 5 512 -> 512",
                       "3Fh ReadHandle 5 512 -> " + tail, "3Fh ReadHandle 5 512 -> 0"}));
}

TEST(PositionListReadsTest, NoReadAfterTheEndOfData) {
  // The 1Ah stands at offset 605, inside the second block. The nines after it stretch the file to
  // 1606 bytes, four blocks, so reading on past the end mark would show in the count.
  std::string list(600, ' ');
  list += "1,2\r\n\x1A";
  list += std::string(1000, '9');
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.AddFile(kPositionListPath, list);
  dos.SetStandardOutput(HandleKind::kFile);
  Program program(platform);
  // An ASSERT that fails in this body leaves only the lambda, not the test, so the checks after it
  // still run.
  ASSERT_EQ(ExitCodeOf([&] {
              RunStartup(program.run_time);
              program.files.OpenFile("white.dat", 2, kNoRecordLength, ModeWord{0x0001});
              int32_t position = 0;
              int16_t second_value = 0;
              // The end test answers 0 while data remains and -1 at the end. The leading spaces
              // count as data here.
              ASSERT_EQ(program.reader.AtEndOfFile(2), 0);
              program.reader.BeginItemInput(2);
              program.reader.ReadLongItem(position);
              program.reader.ReadIntegerItem(second_value);
              program.reader.EndItemInput();
              // Repeated tests must keep answering -1 from what is already known, without another
              // read.
              for (int test = 0; test < 3; ++test) ASSERT_EQ(program.reader.AtEndOfFile(2), -1);
            }),
            std::nullopt);
  EXPECT_EQ(platform.CallCount(Service::kReadHandle), 2);
}

// Calls of the reader outside the run's own order, each on a fresh platform.
std::optional<uint8_t> RunReader(const std::function<void(Program&)>& body) {
  // Both files exist from the start but neither is open, so a body that skips OpenList or
  // OpenOther meets an unopened file number. The result is the code that ended the run, or nothing
  // if the body returned.
  SimulatedDos dos;
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, "1,2\r\n");
  dos.AddFile("C:\\OUT.DAT", "");
  Program program(dos);
  return ExitCodeOf([&] {
    RunStartup(program.run_time);
    body(program);
  });
}

void OpenList(Program& program) {
  program.files.OpenFile("white.dat", 2, kNoRecordLength, ModeWord{0x0001});
}

void OpenOther(Program& program, int16_t file_number, uint16_t mode) {
  program.files.OpenFile("out.dat", file_number, kNoRecordLength, ModeWord{mode});
}

// Numbers outside the range (0 and 256) and numbers with no open file (2 and 3) must give the same
// error.
TEST(ReaderFailureTest, FileNumbersAndModesAreChecked) {
  EXPECT_EQ(RunReader([](Program& program) { program.reader.AtEndOfFile(2); }),
            CodeOf(RunError::kBadFileNameOrNumber));
  EXPECT_EQ(RunReader([](Program& program) { program.reader.BeginItemInput(0); }),
            CodeOf(RunError::kBadFileNameOrNumber));
  EXPECT_EQ(RunReader([](Program& program) { program.reader.BeginItemInput(256); }),
            CodeOf(RunError::kBadFileNameOrNumber));
  EXPECT_EQ(RunReader([](Program& program) { program.reader.BeginItemInput(3); }),
            CodeOf(RunError::kBadFileNameOrNumber));
  EXPECT_EQ(RunReader([](Program& program) {
              OpenOther(program, 3, 0x0002);
              program.reader.AtEndOfFile(3);
            }),
            CodeOf(RunError::kBadFileMode));
  // With mode 0x0002 the two calls differ: the end test above refuses the mode, while starting
  // item input on the empty file reports that the input is past its end.
  EXPECT_EQ(RunReader([](Program& program) {
              OpenOther(program, 4, 0x0002);
              program.reader.BeginItemInput(4);
            }),
            CodeOf(RunError::kInputPastEndOfFile));
  EXPECT_EQ(RunReader([](Program& program) {
              OpenOther(program, 5, 0x0220);
              program.reader.BeginItemInput(5);
            }),
            CodeOf(RunError::kBadFileMode));
  // A binary file is never at its end for this test, and no byte is read for it.
  EXPECT_EQ(RunReader([](Program& program) {
              // The call with the unopened number 9 serves as a signal: its error appears only if
              // the end test answered 0. Any other answer would leave no code, and a refused mode
              // would give a different one.
              OpenOther(program, 6, 0x0220);
              if (program.reader.AtEndOfFile(6) == 0) program.reader.BeginItemInput(9);
            }),
            CodeOf(RunError::kBadFileNameOrNumber));
}

TEST(ReaderFailureTest, ItemsWithoutASelectedFileMeetTheEnd) {
  // The list is open and has data, but BeginItemInput was not called, and an open file alone does
  // not become the source of items.
  EXPECT_EQ(RunReader([](Program& program) {
              OpenList(program);
              int32_t position = 0;
              program.reader.ReadLongItem(position);
            }),
            CodeOf(RunError::kInputPastEndOfFile));
}

TEST(ReaderFailureTest, DestinationKeepsItsValueWhenTheConversionFails) {
  SimulatedDos dos;
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, "1E400,2\r\n");
  Program program(dos);
  // Declared outside the body so that it can still be examined after the error has ended the run.
  // 1E400 is beyond the range of a double, and the 77 shows that nothing was stored before the
  // conversion succeeded.
  int32_t position = 77;
  EXPECT_EQ(ExitCodeOf([&] {
              RunStartup(program.run_time);
              OpenList(program);
              program.reader.BeginItemInput(2);
              program.reader.ReadLongItem(position);
            }),
            CodeOf(RunError::kOverflow));
  EXPECT_EQ(position, 77);
}

TEST(ReaderFailureTest, RefusedReadsFollowTheAccessDeniedMapping) {
  struct ReadFault {
    uint8_t dos_major;
    DosError extended_error;
    bool device;
    uint8_t exit_code;
  };
  // Every refusal returns access denied, and the extended error decides what it means. Under
  // version 5, a sharing or lock violation gives 70 and a plain denial 75. Version 2 gives 75 even
  // for a sharing violation, and a device gives 57 whatever the extended error says.
  for (const ReadFault& fault : {ReadFault{5, DosError::kSharingViolation, false, 70},
                                 ReadFault{5, DosError::kLockViolation, false, 70},
                                 ReadFault{5, DosError::kAccessDenied, false, 75},
                                 ReadFault{2, DosError::kSharingViolation, false, 75},
                                 ReadFault{5, DosError::kSharingViolation, true, 57}}) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.SetVersion(fault.dos_major, 10);
    if (fault.device) {
      dos.AddCharacterDevice(kPositionListPath, 0x8080, "1,2\r\n");
    } else {
      dos.AddFile(kPositionListPath, "1,2\r\n");
    }
    platform.Refuse(Service::kReadHandle, 1, DosError::kAccessDenied, fault.extended_error);
    const ListReading outcome = ReadRecordByRecord(dos, platform);
    EXPECT_EQ(outcome.error, fault.exit_code);
    // A run that ends in an error must still close its files.
    EXPECT_TRUE(dos.OpenHandles().empty());
  }
}

TEST(StringSpaceTest, LongFieldsFitUpToTheStringSpaceAndNoFurther) {
  // Zeros convert to 0 whatever their number, so only the length decides.
  const ListReading fits = ReadListFile(std::string(kStringSpaceSize, '0') + ",5\r\n");
  EXPECT_EQ(fits.records, (Records{{0, 5}}));
  EXPECT_EQ(fits.error, kClean);
  const ListReading too_long = ReadListFile(std::string(kStringSpaceSize + 1, '0') + ",5\r\n");
  EXPECT_EQ(too_long.error, CodeOf(RunError::kOutOfStringSpace));
}

// The string space would take the field 255 characters at a time; the character that finds no
// room ends the reading at once, so the list is read up to the block that holds it and no
// further.
TEST(StringSpaceTest, TheCharacterThatFindsNoRoomIsTheLastOneRead) {
  // The 61,456th character of the field: the space took 240 pieces of 255, the field buffer holds
  // 255 more. Spaces before the field move it to the last byte of a block or the first of the next.
  constexpr size_t kCharacterWithoutRoom = 61456;
  // With 496 spaces the character lies at offset 496 + 61455 = 61951, the last byte of block 121,
  // so 121 reads are expected. One more space moves it to 61952, the first byte of the next block,
  // and costs one more read.
  for (const size_t spaces : {size_t{496}, size_t{497}}) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.AddFile(kPositionListPath, std::string(spaces, ' ') + std::string(70000, '7'));
    const ListReading outcome = ReadRecordByRecord(dos, platform);
    EXPECT_EQ(outcome.error, CodeOf(RunError::kOutOfStringSpace)) << spaces;
    const size_t offset = spaces + kCharacterWithoutRoom - 1;
    EXPECT_EQ(platform.CallCount(Service::kReadHandle), static_cast<int>(offset / 512 + 1))
        << spaces;
  }
  // Up to that character the field is refused only at its end, however long it is.
  for (const size_t length : {size_t{kStringSpaceSize + 1}, kCharacterWithoutRoom - 1}) {
    const ListReading outcome = ReadListFile(std::string(length, '0') + ",5\r\n");
    EXPECT_EQ(outcome.error, CodeOf(RunError::kOutOfStringSpace)) << length;
  }
}

// Only the first 255 characters after the leading blanks (after the radix prefix for
// hexadecimal and octal) make the number, however long the field.
TEST(StringSpaceTest, LongFieldsConvertFromTheirWindowOnly) {
  // Leading tabs and line feeds do not use up the window, so 12 is found after 300 tabs. 254 zeros
  // and 98 leave room for the 9 only. After &H, 254 zeros and 1F give 1, but 253 zeros let both
  // digits in and give 31. A bare & reads as octal, like &O.
  const std::pair<std::string, int32_t> fields[] = {
      {std::string(300, '\t') + "12" + std::string(400, 'x'), 12},
      {std::string(254, '0') + "98", 9},
      {"&H" + std::string(254, '0') + "1F", 1},
      {"&O" + std::string(254, '0') + "17", 1},
      {"&" + std::string(254, '0') + "17", 1},
      {"\n\n&H" + std::string(253, '0') + "1F" + std::string(1000, '0'), 31},
  };
  for (const auto& [field, position] : fields) {
    const ListReading outcome = ReadListFile(field + ",5\r\n");
    EXPECT_EQ(outcome.records, (Records{{position, 5}})) << field.substr(0, 8);
    EXPECT_EQ(outcome.error, kClean) << field.substr(0, 8);
  }
}

TEST(StringSpaceTest, LeadingLineFeedsBeyondTheWindowAreKept) {
  // Line feeds belong to the field; the number after 1000 of them is still found.
  const ListReading outcome = ReadListFile(std::string(1000, '\n') + "42,5\r\n");
  // A thousand line feeds are several windows long, so counting them against the 255 characters
  // would lose the 42.
  EXPECT_EQ(outcome.records, (Records{{42, 5}}));
}

TEST(StringSpaceTest, AHugeFieldStopsEarlyWithoutGrowingMemory) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.AddFile(kPositionListPath, std::string(1 << 20, '7'));
  const ListReading outcome = ReadRecordByRecord(dos, platform);
  EXPECT_EQ(outcome.error, CodeOf(RunError::kOutOfStringSpace));
  // The reading stops once the string space is full, far before the end of the field.
  EXPECT_EQ(platform.CallCount(Service::kReadHandle), (kStringSpaceSize + 1 + 511) / 512);
}

}  // namespace
}  // namespace veldrim::testing
