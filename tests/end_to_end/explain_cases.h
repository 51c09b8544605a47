#pragma once

#include <string>
#include <vector>

#include "end_to_end/shared_run_cases.h"

// --explain over lists with every kind of reading, run alike by the Linux and the Windows
// end-to-end suites: the lines on standard output, then the dry run's summary or report, and a
// target that is never changed.
namespace veldrim::testing {

inline constexpr char kExplainColumns[] =
    "line\tposition as written\tsecond value as written\tposition\tsecond value\treading\t"
    "what a run would do\n";

inline const std::vector<SharedRunCase>& ExplainRunCases() {
  // 26 bytes, "A" to "Z", with the mark byte at 5.
  const std::string target =
      "ABCD\x04"
      "FGHIJKLMNOPQRSTUVWXYZ";
  const auto explained = [&](const char* name, const std::string& list,
                             const std::string& standard_output, int exit_code,
                             const std::string& standard_error) {
    return SharedRunCase{
        name,      {{"doom.wad", target}, {"white.dat", list}}, {"--explain"}, standard_output,
        exit_code, {{"doom.wad", target}, {"white.dat", list}}, standard_error};
  };
  static const std::vector<SharedRunCase> cases = {
      explained("ExplainEveryReading",
                "2,0\r\n"
                "12.5,0\r\n"
                "13.5,-2.5\r\n"
                "&H1A,&HFFFF\r\n"
                "&H1a&,&H8000\r\n"
                "&O7,&HFFFFFFFF\r\n"
                "3,7%\r\n"
                "1.5#,2!\r\n"
                "5,0\r\n"
                "2,0\r\n"
                "40,0\r\n"
                "30,0\r\n"
                "x,0\r\n"
                "6,0\r\n",
                std::string(kExplainColumns) +
                    "1\t2\t0\t2\t0\t\tchanges byte 2 from 42h to 04h\n"
                    "2\t12.5\t0\t12\t0\tposition: rounded from 12.5\t"
                    "changes byte 12 from 4Ch to 04h\n"
                    "3\t13.5\t-2.5\t14\t-2\tposition: rounded from 13.5; second value: rounded "
                    "from -2.5\tchanges byte 14 from 4Eh to 04h\n"
                    "4\t&H1A\t&HFFFF\t26\t-1\tposition: &H as a 16-bit number; second value: &H "
                    "as a 16-bit number\tchanges byte 26 from 5Ah to 04h\n"
                    "5\t&H1a&\t&H8000\t26\t-32768\tposition: &H as a 32-bit number, type suffix "
                    "&; second value: &H as a 16-bit number\tfinds 04h already at byte 26\n"
                    "6\t&O7\t&HFFFFFFFF\t7\t-1\tposition: &O as a 16-bit number; second value: "
                    "&H as a 32-bit number\tchanges byte 7 from 47h to 04h\n"
                    "7\t3\t7%\t3\t7\tsecond value: type suffix %\t"
                    "changes byte 3 from 43h to 04h\n"
                    "8\t1.5#\t2!\t2\t2\tposition: rounded from 1.5, type suffix #; second value: "
                    "type suffix !\tfinds 04h already at byte 2\n"
                    "9\t5\t0\t5\t0\t\tfinds 04h already at byte 5\n"
                    "10\t2\t0\t2\t0\t\tfinds 04h already at byte 2\n"
                    "11\t40\t0\t40\t0\t\tlies past the end, growing the file to 40 bytes\n"
                    "12\t30\t0\t30\t0\t\tlies past the end, within the 40 bytes an earlier mark "
                    "grows the file to\n"
                    "13\tx\t0\t0\t0\tposition: no number: reads as 0\t"
                    "fails: error 63, Bad record number\n" +
                    ErrorReport("Bad record number", "009E"),
                63,
                "veldrim: white.dat line 13, record 13: position \"x\" is not a byte position "
                "(positions start at 1); the list holds numbers only: remove the header/comment "
                "line 13; no byte was marked\n"),
      // A semicolon is no separator: "4;0" reads as 4 and the next line's first number is the
      // second value.
      explained("ExplainASemicolon", "4;0\r\n9,0\r\n",
                std::string(kExplainColumns) +
                    "1\t4;0\t9\t4\t9\tposition: ignores \";0\" after the number\t"
                    "changes byte 4 from 44h to 04h\n"
                    "2\t0\t\t0\t\t\tfails: error 62, Input past end of file\n" +
                    ErrorReport("Input past end of file", "0087"),
                62,
                "veldrim: warning: white.dat holds a \";\", which is read as part of a field, not "
                "as a separator; fields are separated by commas, spaces or line ends\n"
                "veldrim: white.dat line 3, record 2: the list ends before the record's second "
                "value (the list holds an odd number of fields); the list holds a \";\", which "
                "is no separator: fields are separated by commas, spaces or line ends; no byte "
                "was marked\n"),
      explained("ExplainAFieldThatOverflows", "2,0\r\n3,70000\r\n",
                std::string(kExplainColumns) + "1\t2\t0\t2\t0\t\tchanges byte 2 from 42h to 04h\n" +
                    "2\t3\t70000\t3\t-\t\tfails: error 6, Overflow\n" +
                    ErrorReport("Overflow", "0087"),
                6,
                "veldrim: white.dat line 2, record 2: second value \"70000\" does not fit "
                "-32768..32767; no byte was marked\n"),
      // The list is explained up to the field that a bare line feed joins, then refused; the
      // fix is said in each platform's words.
      [&] {
        SharedRunCase refused = explained(
            "ExplainJoinedDigitsUpToTheRefusal", "2,0\r\n1\n5,0\r\n",
            std::string(kExplainColumns) + "1\t2\t0\t2\t0\t\tchanges byte 2 from 42h to 04h\n" +
                "2\t1\\n5\t\t15\t\tposition: digits that a line feed joined: \"1\" and \"5\" "
                "read as 15\trefused: the list is misread (exit 65)\n",
            65,
            "veldrim: white.dat line 2, record 2, position: a line feed without a carriage "
            "return joins \"1\" and \"5\" into one number; ");
        refused.error_is_prefix = true;
        return refused;
      }(),
      explained("ExplainEscapesControlBytes", "2\x01,0\r\n\t3,0\r\n",
                std::string(kExplainColumns) +
                    "1\t2\\x01\t0\t2\t0\tposition: ignores \"\\x01\" after the number\t"
                    "changes byte 2 from 42h to 04h\n"
                    "2\t\\t3\t0\t3\t0\t\tchanges byte 3 from 43h to 04h\n"
                    "dry run: 2 records read; 2 marks would change a byte, 0 find 04h there "
                    "already,\n  0 lie past the end; doom.wad would keep its length\n",
                0, ""),
      // -q leaves out the warning, not the lines that were asked for.
      SharedRunCase{"ExplainQuietly",
                    {{"doom.wad", target}, {"white.dat", "4;0\r\n9,0\r\n7,0\r\n"}},
                    {"--explain", "-q"},
                    std::string(kExplainColumns) +
                        "1\t4;0\t9\t4\t9\tposition: ignores \";0\" after the number\t"
                        "changes byte 4 from 44h to 04h\n"
                        "2\t0\t7\t0\t7\t\tfails: error 63, Bad record number\n" +
                        ErrorReport("Bad record number", "009E"),
                    63,
                    {{"doom.wad", target}, {"white.dat", "4;0\r\n9,0\r\n7,0\r\n"}},
                    "veldrim: white.dat line 2, record 2: position \"0\" is not a byte position "
                    "(positions start at 1); no byte was marked\n"},
  };
  return cases;
}

}  // namespace veldrim::testing
