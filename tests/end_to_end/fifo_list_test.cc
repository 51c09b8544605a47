// A position list that arrives through a FIFO is read as it comes, the way cat reads it.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace veldrim::end_to_end
