// Standard error explains a failed run in plain words, and warns of a list that is read otherwise
// than it was most likely meant; standard output keeps the exact report.

#include <string>

#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

struct DiagnosticCase {
  const char* name;
  std::string list;    // empty: no white.dat
  std::string report;  // the report's message, empty for a successful run
  int exit_code;
  std::string standard_error;
};

void PrintTo(const DiagnosticCase& test, std::ostream* stream) { *stream << test.name; }

class DiagnosticTest : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(DiagnosticTest, SaysWhatHappenedAndWhere) {
  const DiagnosticCase& test = GetParam();
  ScratchDirectory directory;
  if (!test.list.empty()) directory.Write("white.dat", test.list);
  directory.Write("doom.wad", std::string(64, 'A'));
  const RunResult result = RunVeldrim(directory.path());
  if (test.report.empty()) {
    EXPECT_EQ(result.standard_output, "");
  } else {
    EXPECT_TRUE(IsErrorReport(result.standard_output, test.report));
  }
  EXPECT_EQ(result.exit_code, test.exit_code);
  EXPECT_EQ(result.standard_error, test.standard_error);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DiagnosticTest,
    ::testing::Values(
        DiagnosticCase{"MissingList", "", "File not found", 53,
                       "veldrim: white.dat: No such file or directory\n"},
        DiagnosticCase{"PositionBelowOne", "1,0\r\n2,0\r\n0,0\r\n", "Bad record number", 63,
                       "veldrim: white.dat line 3, record 3: position \"0\" is not a byte "
                       "position (positions start at 1)\n"},
        DiagnosticCase{"SecondValueOutOfRange", "1,0\r\n2 5 3 70000\r\n", "Overflow", 6,
                       "veldrim: white.dat line 2, record 3: second value \"70000\" does not "
                       "fit -32768..32767\n"},
        DiagnosticCase{"TypeSuffixThatContradicts", "1.5%,0\r\n", "Type mismatch", 13,
                       "veldrim: white.dat line 1, record 1: position \"1.5%\" has a type "
                       "suffix that does not fit its number\n"},
        DiagnosticCase{"OddNumberOfFields", "1,0\r\n2\r\n", "Input past end of file", 62,
                       "veldrim: white.dat line 3, record 2: the list ends before the record's "
                       "second value (the list holds an odd number of fields)\n"},
        // Read by the list rules as the records (10, 20) and (30, 0): refused, with what to do.
        DiagnosticCase{"UnixLineEnds", "10,0\n20,0\n30,0\n", "", 65,
                       "veldrim: white.dat line 1, record 1, second value: a line feed without a "
                       "carriage return joins \"0\" and \"20\" into one number; convert the "
                       "line ends with sed 's/$/\\r/' or run with --lf\n"},
        DiagnosticCase{"TabInsideAField", "1\t0,0\r\n3\t4,0\r\n", "", 65,
                       "veldrim: white.dat line 1, record 1, position: a tab joins \"1\" and "
                       "\"0\" into one number; separate fields with commas or spaces (tr '\\t' "
                       "',' replaces the tabs)\n"},
        DiagnosticCase{"NulInsideANumber",
                       std::string("12\0"
                                   "3,0\r\n",
                                   8),
                       "", 65,
                       "veldrim: white.dat line 1, record 1, position: a NUL byte joins \"12\" "
                       "and \"3\" into one number; remove the NUL bytes with tr -d '\\0' (save "
                       "a UTF-16 list as ASCII)\n"},
        DiagnosticCase{"ByteOrderMark",
                       "\xEF\xBB\xBF"
                       "5,0\r\n",
                       "Bad record number", 63,
                       "veldrim: warning: white.dat starts with a UTF-8 byte-order mark, which "
                       "is read as part of the first field\n"
                       "veldrim: white.dat line 1, record 1: position \"\\xEF\\xBB\\xBF5\" is "
                       "not a byte position (positions start at 1)\n"}),
    [](const ::testing::TestParamInfo<DiagnosticCase>& info) { return info.param.name; });

TEST(DiagnosticTest, FileErrorNamesTheFileAsItIsFound) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\r\n");
  directory.Write("DOOM.WAD", "x", 0444);
  const RunResult result = RunVeldrim(directory.path());
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Path/File access error"));
  EXPECT_EQ(result.standard_error, "veldrim: DOOM.WAD: read-only (no owner write permission)\n");
  EXPECT_EQ(result.exit_code, 75);
}

}  // namespace
}  // namespace veldrim::end_to_end
