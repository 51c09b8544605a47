// A position list that arrives through a FIFO is read as it comes, the way cat reads it.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "end_to_end/progress_texts.h"
#include "end_to_end/run_veldrim.h"
#include "gtest/gtest.h"

namespace veldrim::end_to_end {
namespace {

// Runs the program on a thread with a FIFO as its list, lets half a second pass before a writer
// turns up, and checks that positions 2 and 5 of the six bytes are marked.
TEST(FifoListTest, WaitsForAWriterThatStartsLater) {
  ScratchDirectory directory;
  const std::string list = directory.PathOf("white.dat");
  ASSERT_EQ(mkfifo(list.c_str(), 0644), 0);
  directory.Write("doom.wad", "abcdef");

  RunResult result;
  std::thread run([&] { result = RunVeldrim(directory.path()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int writer = OpenFifoForWriting(list, std::chrono::seconds(20));
  const bool written = writer >= 0 && write(writer, "2,0\r\n5,0\r\n", 10) == 10;
  // The run sees the end of its list only when the last writer closes the FIFO, so this has to
  // come before the join.
  if (writer >= 0) close(writer);
  run.join();

  EXPECT_TRUE(written) << "the run had stopped reading: " << strerror(errno);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(directory.Read("doom.wad"),
            "a\x04"
            "cd\x04"
            "f");
}

struct FifoWarningCase {
  const char* name;
  std::string list;
  int exit_code;
  std::string target;  // doom.wad afterwards, "abcdef" before
  std::string standard_error;
};

void PrintTo(const FifoWarningCase& test, std::ostream* stream) { *stream << test.name; }

class FifoWarningTest : public ::testing::TestWithParam<FifoWarningCase> {};

// A list read once is not checked before the run: its warnings come from the run's own reading,
// at the field that shows them, in the words of a list in a file.
TEST_P(FifoWarningTest, WarnsAtTheField) {
  ScratchDirectory directory;
  const std::string list = directory.PathOf("white.dat");
  ASSERT_EQ(mkfifo(list.c_str(), 0644), 0);
  directory.Write("doom.wad", "abcdef");

  RunResult result;
  std::thread run([&] { result = RunVeldrim(directory.path()); });
  const int writer = OpenFifoForWriting(list, std::chrono::seconds(20));
  const std::string& bytes = GetParam().list;
  const bool written = writer >= 0 && write(writer, bytes.data(), bytes.size()) ==
                                          static_cast<ssize_t>(bytes.size());
  if (writer >= 0) close(writer);
  run.join();

  EXPECT_TRUE(written) << strerror(errno);
  EXPECT_EQ(result.exit_code, GetParam().exit_code);
  EXPECT_EQ(result.standard_error, GetParam().standard_error);
  EXPECT_EQ(directory.Read("doom.wad"), GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FifoWarningTest,
    ::testing::Values(
        FifoWarningCase{"PositionsOnly", "1,0\r\n2\r\n4\r\n", 0,
                        "\x04\x04"
                        "cdef",
                        "veldrim: warning: white.dat line 2 holds one field, so \"4\" on line 3 "
                        "is read as its second value; each line needs a second value: write "
                        "2,0\n"},
        FifoWarningCase{"LetterAfterANumber", "2h,0\r\n3,1F\r\n", 0,
                        "a\x04\x04"
                        "def",
                        "veldrim: warning: white.dat line 1: 2h reads as 2; hexadecimal is "
                        "written &H2\n"},
        FifoWarningCase{"OddCount", "1,0\r\n3\r\n", 62,
                        "\x04"
                        "bcdef",
                        "veldrim: white.dat line 3, record 2: the list ends before the record's "
                        "second value; line 2 holds one field; each line needs a second value: "
                        "write 3,0" +
                            MarkedUpToTheList(1) + "\n"},
        FifoWarningCase{"Plain", "\"1\"x,0\r\n", 63, "abcdef",
                        "veldrim: white.dat line 1, record 1: position \"\\\"1\\\"x\" is "
                        "not a byte position (positions start at 1)" +
                            kNoByteMarked + "\n"},
        FifoWarningCase{"HexadecimalAndSpaces", "&H2 , &HA0 \r\n  &O3,1E1\r\n", 0,
                        "a\x04\x04"
                        "def",
                        ""}),
    [](const ::testing::TestParamInfo<FifoWarningCase>& info) { return info.param.name; });

}  // namespace
}  // namespace veldrim::end_to_end
