#pragma once

#include <string>
#include <vector>

#include "end_to_end/progress_texts.h"
#include "end_to_end/shared_run_cases.h"

// Runs whose list is read from standard input (--list -), alike on every host: a regular file on
// standard input is read as that file, checked whole before the first mark; a pipe is read as it
// comes, as a FIFO list is. White.dat lies beside each, to show that it is not what is read.
namespace veldrim::testing {

struct StandardInputCase {
  const char* name;
  NamedContents before;
  // Standard input: the file of `before` of this name, or where it is empty a pipe that holds
  // `piped` and then ends.
  std::string input_file;
  std::string piped;
  std::vector<std::string> arguments;
  std::string standard_output;
  int exit_code;
  NamedContents after;  // every file of the directory afterwards, sorted by name in byte order
  // The diagnostic lines; where the host words the advice, only what comes before it (one line).
  std::string standard_error;
  bool error_is_prefix = false;
};

inline void PrintTo(const StandardInputCase& test_case, std::ostream* out) {
  *out << test_case.name;
}

// As ExpectDiagnostic, for a case of this table.
inline void ExpectStandardInputDiagnostic(const StandardInputCase& test_case,
                                          const std::string& standard_error) {
  ExpectDiagnostic(
      SharedRunCase{
          test_case.name, {}, {}, "", 0, {}, test_case.standard_error, test_case.error_is_prefix},
      standard_error);
}

inline const std::vector<StandardInputCase>& StandardInputCases() {
  const std::string kTarget = "abcdef";
  const std::string kWhiteDat = "1,0\r\n";
  const std::string kList = "2,0\r\n5,0\r\n";
  const std::string kMarked =
      "a\x04"
      "cd\x04"
      "f";
  // The first bare line feed comes after record 1, so that a list read as it comes has marked it.
  const std::string kLineFeedList = "2,0\r\n5,0\n6,0\n";
  const std::string kJoined =
      "veldrim: standard input line 2, record 2, second value: a line feed without a carriage "
      "return joins \"0\" and \"6\" into one number; ";
  static const std::vector<StandardInputCase> cases = {
      StandardInputCase{"RegularFileIsMarked",
                        {{"doom.wad", kTarget}, {"list.dat", kList}, {"white.dat", kWhiteDat}},
                        "list.dat",
                        "",
                        {"--list", "-"},
                        "",
                        0,
                        {{"doom.wad", kMarked}, {"list.dat", kList}, {"white.dat", kWhiteDat}},
                        ""},
      StandardInputCase{"RegularFileWarnsOfASemicolon",
                        {{"doom.wad", kTarget}, {"list.dat", "2,0;\r\n"}},
                        "list.dat",
                        "",
                        {"--list=-"},
                        "",
                        0,
                        {{"doom.wad",
                          "a\x04"
                          "cdef"},
                         {"list.dat", "2,0;\r\n"}},
                        "veldrim: warning: standard input holds a \";\", which is read as part of "
                        "a field, not as "
                        "a separator; fields are separated by commas, spaces or line ends\n"},
      // Refused before the run opens the target: nothing is marked, though record 1 is whole.
      StandardInputCase{"RegularFileWithLineFeedsIsRefusedBeforeAnyMark",
                        {{"doom.wad", kTarget}, {"list.dat", kLineFeedList}},
                        "list.dat",
                        "",
                        {"--list", "-"},
                        "",
                        65,
                        {{"doom.wad", kTarget}, {"list.dat", kLineFeedList}},
                        kJoined,
                        true},
      StandardInputCase{"RegularFileThatIsTheTargetIsRefused",
                        {{"doom.wad", kTarget}},
                        "doom.wad",
                        "",
                        {"--list", "-", "--target", "doom.wad"},
                        ErrorReport("Permission denied", "004D"),
                        70,
                        {{"doom.wad", kTarget}},
                        "veldrim: doom.wad: is the same file as standard input, which is open "
                        "already\n"},
      StandardInputCase{"PipeIsMarked",
                        {{"doom.wad", kTarget}, {"white.dat", kWhiteDat}},
                        "",
                        kList,
                        {"--list", "-"},
                        "",
                        0,
                        {{"doom.wad", kMarked}, {"white.dat", kWhiteDat}},
                        ""},
      // Read once, as it comes: record 1 is marked before the join is met.
      StandardInputCase{"PipeWithLineFeedsIsRefusedAtTheField",
                        {{"doom.wad", kTarget}},
                        "",
                        kLineFeedList,
                        {"--list", "-"},
                        "",
                        65,
                        {{"doom.wad",
                          "a\x04"
                          "cdef"}},
                        kJoined,
                        true},
  };
  return cases;
}

}  // namespace veldrim::testing
