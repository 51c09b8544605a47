// Standard error explains a failed run in plain words, and warns of a list that is read otherwise
// than it was most likely meant; standard output keeps the exact report.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "end_to_end/private_mount.h"
#include "end_to_end/progress_texts.h"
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
                       "position (positions start at 1)" +
                           MarkedUpToTheList(2) + "\n"},
        DiagnosticCase{"SecondValueOutOfRange", "1,0\r\n2 5 3 70000\r\n", "Overflow", 6,
                       "veldrim: warning: white.dat line 2 holds more than two fields, so \"3\" "
                       "is read as the position of the next record; write one position and its "
                       "second value on each line: 2,5\n"
                       "veldrim: white.dat line 2, record 3: second value \"70000\" does not "
                       "fit -32768..32767" +
                           MarkedUpToTheList(2) + "\n"},
        DiagnosticCase{"TypeSuffixThatContradicts", "1.5%,0\r\n", "Type mismatch", 13,
                       "veldrim: white.dat line 1, record 1: position \"1.5%\" has a type "
                       "suffix that does not fit its number" +
                           kNoByteMarked + "\n"},
        DiagnosticCase{"OddNumberOfFields", "1,0\r\n2\r\n", "Input past end of file", 62,
                       "veldrim: white.dat line 3, record 2: the list ends before the record's "
                       "second value; line 2 holds one field; each line needs a second value: "
                       "write 2,0" +
                           MarkedUpToTheList(1) + "\n"},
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
                       "is read as part of the first field; remove it with sed -i "
                       "'1s/^\\xEF\\xBB\\xBF//' white.dat\n"
                       "veldrim: white.dat line 1, record 1: position \"\\xEF\\xBB\\xBF5\" is "
                       "not a byte position (positions start at 1)" +
                           kNoByteMarked + "\n"},
        // "0x10" reads as 0, and the run stops at its write.
        DiagnosticCase{"HexadecimalAsCWritesIt", "1,0\r\n0x1F,0\r\n", "Bad record number", 63,
                       "veldrim: white.dat line 2, record 2: position \"0x1F\" is not a byte "
                       "position (positions start at 1); hexadecimal is written &H1F" +
                           MarkedUpToTheList(1) + "\n"},
        // Read as the records (1, 2) and (3, ?): the list ends inside the second.
        DiagnosticCase{
            "SemicolonsBetweenFields", "1;0\r\n2;0\r\n3;0\r\n", "Input past end of file", 62,
            "veldrim: warning: white.dat holds a \";\", which is read as part of a field, not "
            "as a separator; fields are separated by commas, spaces or line ends\n"
            "veldrim: white.dat line 4, record 2: the list ends before the record's "
            "second value (the list holds an odd number of fields); the list holds a "
            "\";\", which is no separator: fields are separated by commas, spaces or "
            "line ends" +
                MarkedUpToTheList(1) + "\n"},
        // Read as the one record (1, 2): the run succeeds, and says why it is wrong.
        DiagnosticCase{
            "SemicolonsBetweenFieldsOnAnEvenNumberOfLines", "1;0\r\n2;0\r\n", "", 0,
            "veldrim: warning: white.dat holds a \";\", which is read as part of a field, not "
            "as a separator; fields are separated by commas, spaces or line ends\n"},
        DiagnosticCase{
            "SemicolonInTheFieldThatFails", "1,0\r\n5,70000;0\r\n", "Overflow", 6,
            "veldrim: warning: white.dat holds a \";\", which is read as part of a field, not "
            "as a separator; fields are separated by commas, spaces or line ends\n"
            "veldrim: white.dat line 2, record 2: second value \"70000;0\" does not "
            "fit -32768..32767; a \";\" is no separator: fields are separated by "
            "commas, spaces or line ends" +
                MarkedUpToTheList(1) + "\n"},
        // A semicolon elsewhere in the list need not explain the failing field.
        DiagnosticCase{
            "SemicolonAfterTheFieldThatFails", "0,0\r\n1;0\r\n", "Bad record number", 63,
            "veldrim: warning: white.dat holds a \";\", which is read as part of a field, not "
            "as a separator; fields are separated by commas, spaces or line ends\n"
            "veldrim: white.dat line 1, record 1: position \"0\" is not a byte "
            "position (positions start at 1)" +
                kNoByteMarked + "\n"}),
    [](const ::testing::TestParamInfo<DiagnosticCase>& info) { return info.param.name; });

TEST(DiagnosticTest, FileErrorNamesTheFileAsItIsFound) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1,0\r\n");
  directory.Write("DOOM.WAD", "x", 0444);
  const RunResult result = RunVeldrim(directory.path());
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Path/File access error"));
  EXPECT_EQ(result.standard_error, "veldrim: DOOM.WAD: " + ReadOnlyTargetReason("DOOM.WAD") + "\n");
  EXPECT_EQ(result.exit_code, 75);
}

// The warnings go, the advice in the diagnostic of the failure stays.
TEST(DiagnosticTest, QuietKeepsTheAdviceOfAFailure) {
  ScratchDirectory directory;
  directory.Write("white.dat", "1;0\r\n2;0\r\n3;0\r\n");
  RunOptions options;
  options.arguments = {"-q"};
  const RunResult result = RunVeldrim(directory.path(), options);
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Input past end of file"));
  EXPECT_EQ(result.standard_error,
            "veldrim: white.dat line 4, record 2: the list ends before the record's second value "
            "(the list holds an odd number of fields); the list holds a \";\", which is no "
            "separator: fields are separated by commas, spaces or line ends" +
                MarkedUpToTheList(1) + "\n");
  EXPECT_EQ(result.exit_code, 62);
}

// Fills the file system of `path`, a new file, until it has no room left.
bool FillUp(const std::string& path, size_t block_size) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0) return false;
  const std::string block(block_size, 'f');
  while (write(file, block.data(), block.size()) > 0) {
  }
  const bool full = errno == ENOSPC;
  close(file);
  return full;
}

// A full disk stops the run at a mark: the diagnostic names its record and position, where the
// list can be taken up again. The mark into the target's one page fits; the one past the end
// needs a page more.
TEST(DiagnosticTest, DiskFullNamesTheRecordAndPositionReached) {
  ScratchDirectory scratch;
  const std::string directory = scratch.PathOf("mounted");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  PrivateMount mount(directory, "tmpfs", "size=" + std::to_string(16 * page));
  if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();
  const std::string far = std::to_string(64 * page);
  WriteFile(mount.PathOf("white.dat"), "3,0\r\n" + far + ",0\r\n1,0\r\n");
  WriteFile(mount.PathOf("doom.wad"), "abcdef");
  ASSERT_TRUE(FillUp(mount.PathOf("filler"), page));
  RunOptions options;
  options.mount_namespace_of = mount.holder();

  const RunResult result = RunVeldrim(directory, options);
  EXPECT_TRUE(IsErrorReport(result.standard_output, "Disk full"));
  EXPECT_EQ(result.standard_error,
            "veldrim: doom.wad: No space left on device at record 2 (position " + far + ")" +
                MarkedUpToTheWrite(1) + "\n");
  EXPECT_EQ(result.exit_code, 61);
  EXPECT_EQ(ReadFile(mount.PathOf("doom.wad")),
            "ab\x04"
            "def");

  // Counted with -v, the summary follows the diagnostic; the mark that found no room is not in it.
  options.arguments = {"-v"};
  const RunResult verbose = RunVeldrim(directory, options);
  EXPECT_EQ(verbose.standard_error,
            "veldrim: doom.wad: No space left on device at record 2 (position " + far + ")" +
                MarkedUpToTheWrite(1) +
                "\n"
                "veldrim: 2 records read; 0 marks changed a byte, 1 found 04h there already,\n"
                "  0 lay past the end; doom.wad kept its length\n");
  EXPECT_EQ(verbose.exit_code, 61);
}

}  // namespace
}  // namespace veldrim::end_to_end
