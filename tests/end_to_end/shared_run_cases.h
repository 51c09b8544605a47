/*
 * Describes runs of a command-line program as plain data and checks one part of their outcome;
 * nothing here touches a file or starts a process. A suite takes a case from the table, puts its
 * files in a directory, runs the program with its arguments, and compares output, exit code and
 * remaining files with the case. The diagnostic alone has a check of its own here, because part of
 * its wording can depend on the host. Small helpers build expected bytes that are awkward to write
 * as literals. Every function is inline, so that several source files can include the header.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "end_to_end/progress_texts.h"
#include "gtest/gtest.h"
#include "support/made_up_wad.h"

// The runs that the program makes alike on every host, with what each leaves behind: one table
// that the Linux and the Windows end-to-end suites both run, each with its own way of starting the
// program on real files.
namespace veldrim::testing {

using NamedContents = std::vector<std::pair<std::string, std::string>>;

// One run: what goes in, then what must come out. The table fills the fields by position, so a
// field added or moved in the middle shifts the values of every case after it. `before` and
// `after` are whole directory listings, not differences: the list and any bystander file must be
// named in `after` too, with their bytes. No case has two names that differ only in letter case,
// since a Windows directory does not normally keep such files apart.
struct SharedRunCase {
  // Points to a string literal, which lives as long as the program, so no copy is needed. PrintTo
  // shows nothing else of a case, so two cases with one name could not be told apart in a failure
  // message.
  const char* name;
  // In any order, unlike `after`. An entry with empty contents is an empty file, which is not the
  // same as no entry: an empty white.dat gives exit code 0 and an empty doom.wad, while a
  // directory without white.dat gives 53 and stays empty.
  NamedContents before;
  // One element for each argument as the program receives it, with no shell quoting. An option's
  // value may be an element of its own ("--list", "My.List") or joined to it
  // ("--target=Target.Wad"), and the table uses both forms. Empty means that the program looks for
  // its files under their usual names.
  std::vector<std::string> arguments;
  // The exact bytes: error reports use CR LF, dry runs and the lump table a bare LF, so the output
  // must be captured without translating line ends. A dry run counts as if its marks had been
  // made: with "abc" and positions 1, 5, 1 the first mark would change a byte, the second lies
  // past the end, and the last finds 04h there already, although the file keeps its "abc".
  std::string standard_output;
  // 0 when the run succeeds. Three codes come with a report on standard output: 53 with "File not
  // found", 62 with "Input past end of file" and 63 with "Bad record number". 65 (a misread list)
  // and 80 (a backup that exists) leave standard output empty and the target unchanged, and
  // explain themselves only in the diagnostic.
  int exit_code;
  // Upper case sorts before lower case, so "White.Dat" (W is 57h) stands before "doom.wad" (d is
  // 64h) even where `before` has them the other way round. After a failure in the middle of the
  // list, the marks already made stay: "1,0" and then "0,0" on "abcdef" ends with code 63 and the
  // first byte at 04h. A dry run leaves `after` equal to `before`.
  NamedContents after;  // every file of the directory afterwards, sorted by name in byte order
  // The diagnostic line; where the host words the reason, only what comes before it.
  std::string standard_error;
  // Last and with a default, so that a case with an exact diagnostic can leave it out. Three cases
  // set it: the two with a list that cannot be found, and the refused list with bare line feeds.
  bool error_is_prefix = false;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay in the
// same namespace as SharedRunCase. Without it a failure message would show the raw bytes of the
// structure instead of the case's name.
inline void PrintTo(const SharedRunCase& test_case, std::ostream* out) { *out << test_case.name; }

// The report of an error at a documented address: CR LF, the message, the module and the
// address, CR LF.
inline std::string ErrorReport(const std::string& message, const std::string& offset) {
  // The segment 1B4F is the same in every report, so callers give only the offset, as four
  // upper-case hexadecimal digits that go in unchecked. The two spaces before "at" belong to the
  // expected bytes. ErrorReport("File not found", "0034") gives, between its line ends, "File not
  // found in module VELDRIM  at address 1B4F:0034".
  return "\r\n" + message + " in module VELDRIM  at address 1B4F:" + offset + "\r\n";
}

// Fails the test where `standard_error` is not the case's diagnostic.
inline void ExpectDiagnostic(const SharedRunCase& test_case, const std::string& standard_error) {
  // An exact case compares the whole text, so an empty `standard_error` demands that the run wrote
  // nothing there, as the cases with -q do.
  if (!test_case.error_is_prefix) {
    EXPECT_EQ(standard_error, test_case.standard_error);
    // The checks below must not reach an exact case: its diagnostic may be empty, or take two
    // lines as the one for --verbose does, and either would fail them.
    return;
  }
  // All three expectations run even when the first fails, and each prints the full text, so one
  // run of the test shows everything that is wrong with it.
  EXPECT_TRUE(standard_error.starts_with(test_case.standard_error)) << standard_error;
  EXPECT_TRUE(standard_error.ends_with("\n")) << standard_error;
  // The first line feed must also be the last byte, which rules out a second line after the host's
  // words. For "veldrim: white.dat: x\n", 22 bytes long, find gives 21, which is size() - 1. For
  // empty text both sides are the largest size_t (npos, and 0 - 1 wrapped round), so this check
  // passes there and the two above report the failure.
  EXPECT_EQ(standard_error.find('\n'), standard_error.size() - 1) << "one line: " << standard_error;
}

// A string of 256 bytes in which the byte at index n has the value n. It holds 00h, a bare line
// feed, 1Ah and the mark's own 04h, so a file written or read in text mode on Windows, or cut at a
// zero byte, would no longer compare equal.
inline std::string EveryByteValue() {
  std::string bytes;
  // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
  // The cast keeps the bit pattern for 128 and above, where char may be signed, and push_back
  // stores the leading zero byte like any other.
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// Gives back the one table, built on the first call and shared by every later caller, so
// references to its cases stay valid until the program's statics are destroyed. Building it is
// thread-safe, as for any static local variable.
inline const std::vector<SharedRunCase>& SharedRunCases() {
  // Six bytes, none of them 04h, so a first mark at positions 1 to 6 always shows. Positions count
  // from 1: "2,0" turns "abcdef" into a, 04h, c, d, e, f. A mark past the end fills the gap with
  // zero bytes: position 9 adds 00h, 00h, 04h, for a length of 9.
  const std::string kTarget = "abcdef";
  // PLAYPAL at offsets 12-15, the marker MAP01, MAP01/THINGS at 16-19, the directory at 20-67.
  const std::string kWad = [] {
    // The file's header takes 12 bytes, which is why the first lump's data starts at offset 12.
    // The offsets in the expected reports depend on the order and sizes of the lumps added here.
    MadeUpWad wad("IWAD");
    wad.Add("PLAYPAL", "pppp");
    // The marker has no data, so THINGS follows directly at offset 16, yet it still counts as a
    // lump: it is lump 1, THINGS is lump 2, and the dry run speaks of 3 lumps. It also gives
    // THINGS its reported name, MAP01/THINGS.
    wad.Add("MAP01", "");
    wad.Add("THINGS", "tttt");
    // The directory has 16 bytes for each of the 3 lumps, hence the size 48 in the expected table,
    // and the whole file is 68 bytes long.
    return wad.Bytes();
  }();
  // Positions are one more than the offsets in the reports: 18, 30, 13 and 19 mark offsets 17, 29,
  // 12 and 18. That is two bytes of THINGS, one of PLAYPAL, and one in the directory, where offset
  // 29 is the second letter of PLAYPAL's name (the entry starts at 20, its name at 28). The
  // positions are out of order, while the reports go by lump and join 17 and 18 into one range.
  const std::string kWadList = "18,0\r\n30,0\r\n13,0\r\n19,0\r\n";
  // Two rules for literals in the table. A hexadecimal escape takes in every hexadecimal digit
  // after it, so "\x04" followed by a letter from a to f must be split into two literals, or the
  // byte and the letter would merge. Text with zero bytes needs std::string with an explicit
  // length, since it would otherwise end at the first zero: the 9 in MarksInsideAndPastTheEnd
  // counts a, 04h, c, d, e, 04h, two zeros and 04h.
  static const std::vector<SharedRunCase> cases = {
      SharedRunCase{"MissingListIsFileNotFound",
                    {},
                    {},
                    ErrorReport("File not found", "0034"),
                    53,
                    {},
                    "veldrim: white.dat: ",
                    true},
      SharedRunCase{"EmptyListCreatesAnEmptyTarget",
                    {{"white.dat", ""}},
                    {},
                    "",
                    0,
                    {{"doom.wad", ""}, {"white.dat", ""}},
                    "veldrim: doom.wad was created empty\n"},
      SharedRunCase{"MarksInsideAndPastTheEnd",
                    {{"doom.wad", kTarget}, {"white.dat", "2,0\r\n6,0\r\n9,0\r\n"}},
                    {},
                    "",
                    0,
                    {{"doom.wad", std::string("a\x04"
                                              "cde\x04\0\0\x04",
                                              9)},
                     {"white.dat", "2,0\r\n6,0\r\n9,0\r\n"}},
                    "veldrim: doom.wad grew from 6 to 9 bytes\n"},
      SharedRunCase{"CreatesAMissingTargetInLowerCase",
                    {{"WHITE.DAT", "3,0\r\n"}},
                    {},
                    "",
                    0,
                    {{"WHITE.DAT", "3,0\r\n"}, {"doom.wad", std::string("\0\0\x04", 3)}},
                    "veldrim: doom.wad was created, 3 bytes long\n"},
      SharedRunCase{"QuietLeavesOutTheNotice",
                    {{"white.dat", "3,0\r\n"}},
                    {"-q"},
                    "",
                    0,
                    {{"doom.wad", std::string("\0\0\x04", 3)}, {"white.dat", "3,0\r\n"}},
                    ""},
      SharedRunCase{"VerboseSaysWhatTheMarksDid",
                    {{"doom.wad", std::string("ab\x04"
                                              "def")},
                     {"white.dat", "2,0\r\n3,0\r\n2,0\r\n9,0\r\n"}},
                    {"--verbose"},
                    "",
                    0,
                    {{"doom.wad", std::string("a\x04\x04"
                                              "def\0\0\x04",
                                              9)},
                     {"white.dat", "2,0\r\n3,0\r\n2,0\r\n9,0\r\n"}},
                    "veldrim: 4 records read; 1 mark changed a byte, 2 found 04h there already,\n"
                    "  1 lay past the end; doom.wad grew from 6 to 9 bytes\n"},
      SharedRunCase{"FindsNamesWhateverTheirCase",
                    {{"Doom.Wad", kTarget}, {"White.Dat", "6,0\r\n"}},
                    {},
                    "",
                    0,
                    {{"Doom.Wad", "abcde\x04"}, {"White.Dat", "6,0\r\n"}},
                    ""},
      SharedRunCase{"OddNumberOfFieldsIsInputPastEnd",
                    {{"doom.wad", kTarget}, {"white.dat", "2,0\r\n3"}},
                    {},
                    ErrorReport("Input past end of file", "0087"),
                    62,
                    {{"doom.wad",
                      "a\x04"
                      "cdef"},
                     {"white.dat", "2,0\r\n3"}},
                    "veldrim: white.dat line 2, record 2: the list ends before the record's second "
                    "value; line 2 holds one field; each line needs a second value: write 3,0" +
                        MarkedUpToTheList(1) + "\n"},
      SharedRunCase{"PositionZeroIsBadRecordNumber",
                    {{"doom.wad", kTarget}, {"White.Dat", "0,0\r\n"}},
                    {},
                    ErrorReport("Bad record number", "009E"),
                    63,
                    {{"White.Dat", "0,0\r\n"}, {"doom.wad", kTarget}},
                    "veldrim: White.Dat line 1, record 1: position \"0\" is not a byte position "
                    "(positions start at 1)" +
                        kNoByteMarked + "\n"},
      // A failure after marks says how far the run got and what the list says there.
      SharedRunCase{"CommentLineAfterTwoMarks",
                    {{"doom.wad", kTarget}, {"white.dat", "1,0\r\n2,0\r\n# second batch\r\n"}},
                    {},
                    ErrorReport("Bad record number", "009E"),
                    63,
                    {{"doom.wad",
                      "\x04\x04"
                      "cdef"},
                     {"white.dat", "1,0\r\n2,0\r\n# second batch\r\n"}},
                    "veldrim: white.dat line 3, record 3: position \"#\" is not a byte position "
                    "(positions start at 1); the list holds numbers only: remove the "
                    "header/comment line 3" +
                        MarkedUpToTheList(2) + "\n"},
      SharedRunCase{"HeaderLineMarksNothing",
                    {{"doom.wad", kTarget}, {"white.dat", "position,value\r\n1,0\r\n"}},
                    {},
                    ErrorReport("Bad record number", "009E"),
                    63,
                    {{"doom.wad", kTarget}, {"white.dat", "position,value\r\n1,0\r\n"}},
                    "veldrim: white.dat line 1, record 1: position \"position\" is not a byte "
                    "position (positions start at 1); the list holds numbers only: remove the "
                    "header/comment line 1" +
                        kNoByteMarked + "\n"},
      SharedRunCase{"BlankLineInTheMiddle",
                    {{"doom.wad", kTarget}, {"white.dat", "1,0\r\n\r\n3,0\r\n"}},
                    {},
                    ErrorReport("Bad record number", "009E"),
                    63,
                    {{"doom.wad",
                      "\x04"
                      "bcdef"},
                     {"white.dat", "1,0\r\n\r\n3,0\r\n"}},
                    "veldrim: white.dat line 2, record 2: position \"\" is not a byte position "
                    "(positions start at 1); line 2 is blank: a blank line begins a record; "
                    "delete it" +
                        MarkedUpToTheList(1) + "\n"},
      SharedRunCase{"BlankLineAtTheEndAfterEveryMark",
                    {{"doom.wad", kTarget}, {"white.dat", "1,0\r\n2,0\r\n3,0\r\n\r\n"}},
                    {},
                    ErrorReport("Input past end of file", "0087"),
                    62,
                    {{"doom.wad",
                      "\x04\x04\x04"
                      "def"},
                     {"white.dat", "1,0\r\n2,0\r\n3,0\r\n\r\n"}},
                    "veldrim: white.dat line 5, record 4: the list ends before the record's "
                    "second value; line 4 is blank: a blank line begins a record; delete it" +
                        MarkedUpToTheList(3) + "\n"},
      SharedRunCase{"FourHexadecimalDigitsFrom8000AreNegative",
                    {{"doom.wad", kTarget}, {"white.dat", "1,0\r\n&HA000,0\r\n"}},
                    {},
                    ErrorReport("Bad record number", "009E"),
                    63,
                    {{"doom.wad",
                      "\x04"
                      "bcdef"},
                     {"white.dat", "1,0\r\n&HA000,0\r\n"}},
                    "veldrim: white.dat line 2, record 2: position \"&HA000\" is not a byte "
                    "position (positions start at 1); &HA000 reads as -24576 (hexadecimal up to "
                    "four digits is a 16-bit number); write &HA000& for 40960" +
                        MarkedUpToTheList(1) + "\n"},
      SharedRunCase{"BackupNamedAfterAFailure",
                    {{"doom.wad", kTarget}, {"white.dat", "1,0\r\n0,0\r\n"}},
                    {"-b"},
                    ErrorReport("Bad record number", "009E"),
                    63,
                    {{"doom.wad",
                      "\x04"
                      "bcdef"},
                     {"doom.wad.orig", kTarget},
                     {"white.dat", "1,0\r\n0,0\r\n"}},
                    "veldrim: white.dat line 2, record 2: position \"0\" is not a byte position "
                    "(positions start at 1)" +
                        MarkedUpToTheList(1) +
                        "; doom.wad.orig holds doom.wad as it was before this run, so run again "
                        "without -b\n"},
      SharedRunCase{
          "DryRunChangesNothing",
          {{"doom.wad", "abc"}, {"white.dat", "1,0\r\n5,0\r\n1,0\r\n"}},
          {"--dry-run"},
          "dry run: 3 records read; 1 mark would change a byte, 1 finds 04h there already,\n"
          "  1 lies past the end; doom.wad would grow to 5 bytes\n",
          0,
          {{"doom.wad", "abc"}, {"white.dat", "1,0\r\n5,0\r\n1,0\r\n"}},
          ""},
      SharedRunCase{
          "DryRunCreatesNothing",
          {{"white.dat", "2,0\r\n"}},
          {"-n"},
          "dry run: 1 record read; 0 marks would change a byte, 0 find 04h there already,\n"
          "  1 lies past the end; doom.wad would be created, 2 bytes long\n",
          0,
          {{"white.dat", "2,0\r\n"}},
          ""},
      SharedRunCase{"MisreadListIsRefused",
                    {{"doom.wad", kTarget}, {"white.dat", "1,0\n2,0\n"}},
                    {},
                    "",
                    65,
                    {{"doom.wad", kTarget}, {"white.dat", "1,0\n2,0\n"}},
                    "veldrim: white.dat line 1, record 1, second value: a line feed without a "
                    "carriage return joins \"0\" and \"2\" into one number; ",
                    // The fix is said in the words of each platform.
                    true},
      SharedRunCase{"LineFeedsAsLineEnds",
                    {{"doom.wad", kTarget}, {"white.dat", "1,0\n2,0\r\n3,0\n"}},
                    {"--lf"},
                    "",
                    0,
                    {{"doom.wad",
                      "\x04\x04\x04"
                      "def"},
                     {"white.dat", "1,0\n2,0\r\n3,0\n"}},
                    ""},
      SharedRunCase{"BackupKeepsTheTargetAsItWas",
                    {{"doom.wad", kTarget}, {"white.dat", "2,0\r\n"}},
                    {"--backup"},
                    "",
                    0,
                    {{"doom.wad",
                      "a\x04"
                      "cdef"},
                     {"doom.wad.orig", kTarget},
                     {"white.dat", "2,0\r\n"}},
                    ""},
      SharedRunCase{
          "BackupThatExistsIsNeverReplaced",
          {{"doom.wad", kTarget}, {"doom.wad.orig", "older"}, {"white.dat", "2,0\r\n"}},
          {"-b"},
          "",
          80,
          {{"doom.wad", kTarget}, {"doom.wad.orig", "older"}, {"white.dat", "2,0\r\n"}},
          "veldrim: doom.wad.orig exists already, and a backup never replaces it: move it "
          "away, or run without --backup\n"},
      SharedRunCase{"NamedFilesAreTakenAsGiven",
                    {{"My.List", "3,0\r\n"},
                     {"Target.Wad", kTarget},
                     {"doom.wad", "abc"},
                     {"white.dat", "1,0\r\n"}},
                    {"--list", "My.List", "--target=Target.Wad"},
                    "",
                    0,
                    {{"My.List", "3,0\r\n"},
                     {"Target.Wad",
                      "ab\x04"
                      "def"},
                     {"doom.wad", "abc"},
                     {"white.dat", "1,0\r\n"}},
                    ""},
      // The diagnostic names the list as it was given.
      SharedRunCase{"MissingNamedListIsFileNotFound",
                    {{"white.dat", "1,0\r\n"}},
                    {"--list=none.dat"},
                    ErrorReport("File not found", "0034"),
                    53,
                    {{"white.dat", "1,0\r\n"}},
                    "veldrim: none.dat: ",
                    true},
      SharedRunCase{"DryRunReportsAsARunWould",
                    {{"doom.wad", kTarget}, {"white.dat", "2,0\r\n3"}},
                    {"--dry-run"},
                    ErrorReport("Input past end of file", "0087"),
                    62,
                    {{"doom.wad", kTarget}, {"white.dat", "2,0\r\n3"}},
                    "veldrim: white.dat line 2, record 2: the list ends before the record's second "
                    "value; line 2 holds one field; each line needs a second value: write 3,0" +
                        kNoByteMarked + "\n"},
      // A list whose pairs run across lines, or with a letter after a number, is read as ever,
      // with a warning before the first mark; lists of plain pairs have none.
      SharedRunCase{"PositionsOnlyWarnBeforeTheFirstMark",
                    {{"doom.wad", kTarget}, {"white.dat", "2\r\n4\r\n"}},
                    {},
                    "",
                    0,
                    {{"doom.wad",
                      "a\x04"
                      "cdef"},
                     {"white.dat", "2\r\n4\r\n"}},
                    "veldrim: warning: white.dat line 1 holds one field, so \"4\" on line 2 is "
                    "read as its second value; each line needs a second value: write 2,0\n"},
      SharedRunCase{"ThreeFieldsOnALine",
                    {{"doom.wad", kTarget}, {"white.dat", "1 0 3\r\n5\r\n"}},
                    {},
                    "",
                    0,
                    {{"doom.wad",
                      "\x04"
                      "b\x04"
                      "def"},
                     {"white.dat", "1 0 3\r\n5\r\n"}},
                    "veldrim: warning: white.dat line 1 holds more than two fields, so \"3\" is "
                    "read as the position of the next record; write one position and its second "
                    "value on each line: 1,0\n"},
      SharedRunCase{"LetterAfterANumber",
                    {{"doom.wad", kTarget}, {"white.dat", "2h,0\r\n3,1F\r\n"}},
                    {},
                    "",
                    0,
                    {{"doom.wad",
                      "a\x04\x04"
                      "def"},
                     {"white.dat", "2h,0\r\n3,1F\r\n"}},
                    "veldrim: warning: white.dat line 1: 2h reads as 2; hexadecimal is written "
                    "&H2\n"},
      SharedRunCase{"LetterAfterANumberInTheSecondValue",
                    {{"doom.wad", kTarget}, {"white.dat", "2,0\r\n3,1F\r\n"}},
                    {},
                    "",
                    0,
                    {{"doom.wad",
                      "a\x04\x04"
                      "def"},
                     {"white.dat", "2,0\r\n3,1F\r\n"}},
                    "veldrim: warning: white.dat line 2: 1F reads as 1; hexadecimal is written "
                    "&H1F\n"},
      SharedRunCase{"PlainPairsHaveNoWarning",
                    {{"doom.wad", kTarget},
                     {"white.dat",
                      "&H2,0\r\n&O3,1E1\r\n  5 ,  0  \r\n6 \"0\"\r\n\x1a"
                      "7\r\n"}},
                    {},
                    "",
                    0,
                    {{"doom.wad",
                      "a\x04\x04"
                      "d\x04\x04"},
                     {"white.dat",
                      "&H2,0\r\n&O3,1E1\r\n  5 ,  0  \r\n6 \"0\"\r\n\x1a"
                      "7\r\n"}},
                    ""},
      // Found as the list above; nothing to mark leaves every byte as it was.
      SharedRunCase{"EmptyListLeavesATargetOfAnyNameAsItWas",
                    {{"DOOM.WAD", EveryByteValue()}, {"White.Dat", ""}},
                    {},
                    "",
                    0,
                    {{"DOOM.WAD", EveryByteValue()}, {"White.Dat", ""}},
                    ""},
      SharedRunCase{"DryRunTakesAMissingTargetAsEmpty",
                    {{"white.dat", "4,0\r\n"}},
                    {"--dry-run"},
                    "dry run: 1 record read; 0 marks would change a byte, 0 find 04h there "
                    "already,\n"
                    "  1 lies past the end; doom.wad would be created, 4 bytes long\n",
                    0,
                    {{"white.dat", "4,0\r\n"}},
                    ""},
      // A created target names the files of its kind beside it, one of which was probably meant,
      // as the directory spells them; never where the target was there, nor under -q.
      SharedRunCase{"CreatedTargetNamesTheOtherOfItsKind",
                    {{"DOOM2.WAD", "abcd"},
                     {"DOOM2.WAD.orig", "abcd"},
                     {"notes.txt", "wad"},
                     {"white.dat", "3,0\r\n"}},
                    {},
                    "",
                    0,
                    {{"DOOM2.WAD", "abcd"},
                     {"DOOM2.WAD.orig", "abcd"},
                     {"doom.wad", std::string("\0\0\x04", 3)},
                     {"notes.txt", "wad"},
                     {"white.dat", "3,0\r\n"}},
                    "veldrim: doom.wad was created, 3 bytes long; DOOM2.WAD is here too;\n"
                    "  veldrim --target DOOM2.WAD marks it\n"},
      SharedRunCase{"CreatedTargetNamesTheOtherInLowerCase",
                    {{"doom2.wad", "abcd"}, {"white.dat", "3,0\r\n"}},
                    {},
                    "",
                    0,
                    {{"doom.wad", std::string("\0\0\x04", 3)},
                     {"doom2.wad", "abcd"},
                     {"white.dat", "3,0\r\n"}},
                    "veldrim: doom.wad was created, 3 bytes long; doom2.wad is here too;\n"
                    "  veldrim --target doom2.wad marks it\n"},
      // The first in byte order is the one the command marks; a space needs the double quotes
      // that a POSIX shell, cmd and PowerShell all take.
      SharedRunCase{"CreatedTargetNamesEveryOtherAndQuotesTheFirst",
                    {{"My Doom.wad", "abcd"}, {"Tnt.Wad", "abcd"}, {"white.dat", "3,0\r\n"}},
                    {},
                    "",
                    0,
                    {{"My Doom.wad", "abcd"},
                     {"Tnt.Wad", "abcd"},
                     {"doom.wad", std::string("\0\0\x04", 3)},
                     {"white.dat", "3,0\r\n"}},
                    "veldrim: doom.wad was created, 3 bytes long;\n"
                    "  My Doom.wad and Tnt.Wad are here too;\n"
                    "  veldrim --target \"My Doom.wad\" marks the first\n"},
      SharedRunCase{"DryRunNamesTheOtherOfItsKind",
                    {{"DOOM2.WAD", "abcd"}, {"white.dat", "3,0\r\n"}},
                    {"-n"},
                    "dry run: 1 record read; 0 marks would change a byte, 0 find 04h there "
                    "already,\n  1 lies past the end; doom.wad would be created, 3 bytes long;\n"
                    "  DOOM2.WAD is here too; veldrim --target DOOM2.WAD marks it\n",
                    0,
                    {{"DOOM2.WAD", "abcd"}, {"white.dat", "3,0\r\n"}},
                    ""},
      SharedRunCase{"QuietNamesNoOtherOfItsKind",
                    {{"DOOM2.WAD", "abcd"}, {"white.dat", "3,0\r\n"}},
                    {"-q"},
                    "",
                    0,
                    {{"DOOM2.WAD", "abcd"},
                     {"doom.wad", std::string("\0\0\x04", 3)},
                     {"white.dat", "3,0\r\n"}},
                    ""},
      SharedRunCase{"TargetThereNamesNoOtherOfItsKind",
                    {{"DOOM2.WAD", "abcd"}, {"TNT.WAD", "abcd"}, {"white.dat", "3,0\r\n"}},
                    {"--target", "DOOM2.WAD"},
                    "",
                    0,
                    {{"DOOM2.WAD",
                      "ab\x04"
                      "d"},
                     {"TNT.WAD", "abcd"},
                     {"white.dat", "3,0\r\n"}},
                    ""},
      SharedRunCase{"DryRunNamesTheLumpsTheMarksFallIn",
                    {{"doom.wad", kWad}, {"white.dat", kWadList}},
                    {"-n"},
                    "dry run: 4 records read; 4 marks would change a byte, 0 find 04h there "
                    "already,\n  0 lie past the end; doom.wad would keep its length\n"
                    "marks in 2 of the 3 lumps of doom.wad:\n"
                    "  PLAYPAL (lump 0): 1 mark, at offset 12\n"
                    "  MAP01/THINGS (lump 2): 2 marks, offsets 17 to 18\n"
                    "1 mark in the directory: the file's lump table changes (at offset 29)\n",
                    0,
                    {{"doom.wad", kWad}, {"white.dat", kWadList}},
                    ""},
      SharedRunCase{"LumpsPrintsTheTableOfEveryLumpTouched",
                    {{"doom.wad", kWad}, {"white.dat", kWadList}},
                    {"--lumps"},
                    "lump\tname\toffset\tsize\tmarks\tfirst\tlast\n"
                    "0\tPLAYPAL\t12\t4\t1\t12\t12\n"
                    "2\tMAP01/THINGS\t16\t4\t2\t17\t18\n"
                    "-\t(directory)\t20\t48\t1\t29\t29\n",
                    0,
                    {{"doom.wad", kWad}, {"white.dat", kWadList}},
                    ""}};
  // The reference is to the static table, which holds its own copies of the target and list text,
  // so it does not depend on the local strings above, which end with this call.
  return cases;
}

}  // namespace veldrim::testing
