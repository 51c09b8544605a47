// Reads of a file read from start to end, served from large host reads: the bytes, a failure at
// the read that needs the failed part, and the reads that stay one host read each.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hosts/posix/posix_dos.h"
#include "hosts/posix/read_ahead.h"
#include "hosts/scratch_working_directory.h"

namespace veldrim {
namespace {

// What one host read gives: the next `count` bytes of the data, or a failure with `error_number`.
struct HostStep {
  size_t count = 0;
  int error_number = 0;
};

// The host reads of a case: each step in turn, from `data`, with the size of the block each was
// offered. A read beyond the steps is a failure of the test.
class ScriptedHostReads {
 public:
  ScriptedHostReads(const std::vector<HostStep>& steps, const std::string& data)
      : steps_(steps), data_(data) {}

  ssize_t operator()(std::span<uint8_t> block) {
    if (offered_.size() == steps_.size()) {
      ADD_FAILURE() << "a host read more than expected";
      return 0;
    }
    const HostStep step = steps_[offered_.size()];
    offered_.push_back(block.size());
    if (step.error_number != 0) {
      errno = step.error_number;
      return -1;
    }
    EXPECT_LE(step.count, block.size());
    std::memcpy(block.data(), data_.data() + given_, step.count);
    given_ += step.count;
    return static_cast<ssize_t>(step.count);
  }

  const std::vector<size_t>& offered() const { return offered_; }
  size_t given() const { return given_; }

 private:
  const std::vector<HostStep>& steps_;
  const std::string& data_;
  std::vector<size_t> offered_;
  size_t given_ = 0;
};

struct ReadAheadCase {
  const char* description;
  std::vector<HostStep> host_reads;         // in the order they are made; each is made exactly once
  std::vector<ReadAhead::Served> expected;  // one read of 512 bytes each
};

TEST(ReadAheadTest, ServesEachReadInOrderAndFailsOnlyTheReadThatNeedsTheFailedPart) {
  const ReadAheadCase cases[] = {
      {"the reads take their bytes from one large host read",
       {{2000}, {0}, {0}},
       {{512}, {512}, {512}, {464}, {0}}},
      {"a read takes what a short host read gave and the next one's bytes",
       {{300}, {300}, {0}},
       {{512}, {88}}},
      {"bytes before a failed host read are served first; the read that needs more fails",
       {{700}, {0, EIO}, {300}, {0}},
       {{512}, {188}, {0, EIO}, {300}}},
      {"a host read that fails after whole reads fails the next read",
       {{1024}, {0, EIO}},
       {{512}, {512}, {0, EIO}}},
      {"a failed first host read fails the first read", {{0, EIO}}, {{0, EIO}}},
      {"an interrupted host read is made again", {{0, EINTR}, {100}, {0}}, {{100}}},
      {"data that arrives after the end is read", {{100}, {0}, {50}, {0}}, {{100}, {50}}},
  };
  for (const ReadAheadCase& test : cases) {
    SCOPED_TRACE(test.description);
    std::string data;
    for (size_t index = 0; index < 4096; ++index) data.push_back(static_cast<char>(index * 7));
    ScriptedHostReads host_read(test.host_reads, data);

    ReadAhead read_ahead;
    std::string delivered;
    for (size_t read = 0; read < test.expected.size(); ++read) {
      SCOPED_TRACE("read " + std::to_string(read + 1));
      uint8_t buffer[512];
      const ReadAhead::Served served = read_ahead.Serve(buffer, host_read);
      EXPECT_EQ(served.count, test.expected[read].count);
      EXPECT_EQ(served.error_number, test.expected[read].error_number);
      delivered.append(reinterpret_cast<const char*>(buffer), served.count);
    }
    EXPECT_EQ(host_read.offered().size(), test.host_reads.size());
    EXPECT_EQ(delivered, data.substr(0, host_read.given())) << "every byte given once, in order";
  }
}

struct LargeReadCase {
  const char* description;
  std::vector<size_t> reads;                // the sizes of the reads, in order
  std::vector<HostStep> host_reads;         // in the order they are made; each is made exactly once
  std::vector<size_t> host_read_sizes;      // what each host read was offered
  std::vector<ReadAhead::Served> expected;  // one for each read
};

TEST(ReadAheadTest, ReadOfHalfABlockOrMoreTakesWhatTheBlockLacksByAHostReadOfItsOwn) {
  constexpr size_t kBlock = ReadAhead::kBlockSize;
  const LargeReadCase cases[] = {
      {"large reads on an empty block are host reads of their own",
       {0xFFFF, 0xFFFF},
       {{0xFFFF}, {100}, {0}},
       {0xFFFF, 0xFFFF, 0xFFFF - 100},
       {{0xFFFF}, {100}}},
      {"a large read takes the block's rest first, then the remainder straight",
       {512, 0xFFFF},
       {{1000}, {0xFFFF - 488}},
       {kBlock, 0xFFFF - 488},
       {{512}, {0xFFFF}}},
      {"a read just under half a block goes through the block",
       {kBlock / 2 - 1, 512},
       {{kBlock}},
       {kBlock},
       {{kBlock / 2 - 1}, {512}}},
      {"a read of half a block goes straight",
       {kBlock / 2},
       {{kBlock / 2}},
       {kBlock / 2},
       {{kBlock / 2}}},
      {"a straight host read that fails after the block's rest fails the next read",
       {512, 0xFFFF, 512},
       {{1000}, {0, EIO}},
       {kBlock, 0xFFFF - 488},
       {{512}, {488}, {0, EIO}}},
  };
  for (const LargeReadCase& test : cases) {
    SCOPED_TRACE(test.description);
    std::string data;
    for (size_t index = 0; index < 3 * kBlock; ++index) {
      data.push_back(static_cast<char>(index * 7 % 251));
    }
    ScriptedHostReads host_read(test.host_reads, data);

    ReadAhead read_ahead;
    std::string delivered;
    std::vector<uint8_t> buffer;
    for (size_t read = 0; read < test.reads.size(); ++read) {
      SCOPED_TRACE("read " + std::to_string(read + 1));
      buffer.assign(test.reads[read], 0);
      const ReadAhead::Served served = read_ahead.Serve(buffer, host_read);
      EXPECT_EQ(served.count, test.expected[read].count);
      EXPECT_EQ(served.error_number, test.expected[read].error_number);
      delivered.append(reinterpret_cast<const char*>(buffer.data()), served.count);
    }
    EXPECT_EQ(host_read.offered(), test.host_read_sizes);
    // Compared as a whole, since a mismatch of 64 KiB would be unreadable.
    EXPECT_TRUE(delivered == data.substr(0, delivered.size())) << "the bytes given, in order";
  }
}

// The host platform on real files, in a fresh working directory.
class PosixReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(working_.ready()) << strerror(errno); }

  // A list of `length` bytes, none of them repeating at a short distance.
  static std::string MakeList(size_t length) {
    std::string contents;
    for (size_t index = 0; index < length; ++index) {
      contents.push_back(static_cast<char>((index * 7) % 251));
    }
    EXPECT_TRUE(testing::WriteFile("white.dat", contents));
    return contents;
  }

  testing::ScratchWorkingDirectory working_{"veldrim-read-ahead"};
  PosixDos dos_;
};

TEST_F(PosixReadAheadTest, RegularFileIsReadInLargeBlocksAndServedInFullDosReads) {
  const std::string list = MakeList(200'000);
  const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\WHITE.DAT", 0);
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
  const uint16_t handle = opened.value;

  std::string delivered;
  std::vector<uint16_t> counts;
  uint8_t buffer[512];
  for (;;) {
    const DosResult<uint16_t> read = dos_.ReadHandle(handle, buffer);
    ASSERT_FALSE(read.failed()) << CodeOf(read.error);
    if (counts.empty()) {
      EXPECT_EQ(lseek(handle, 0, SEEK_CUR), static_cast<off_t>(ReadAhead::kBlockSize))
          << "the first read of 512 bytes made one host read of a whole block";
    }
    counts.push_back(read.value);
    if (read.value == 0) break;
    delivered.append(reinterpret_cast<const char*>(buffer), read.value);
  }
  EXPECT_EQ(delivered, list);
  std::vector<uint16_t> expected(200'000 / 512, 512);
  expected.push_back(200'000 % 512);
  expected.push_back(0);
  EXPECT_EQ(counts, expected) << "every read full but the last, as a disk file reads";
  EXPECT_EQ(dos_.CloseHandle(handle).error, DosError::kNone);
}

// The dry run reads the target byte by byte where it is put: after a move, each read takes the
// bytes at the recorded position, however far the large reads had gone.
TEST_F(PosixReadAheadTest, ReadAfterMoveFilePointerTakesTheBytesAtThePosition) {
  const std::string list = MakeList(150'000);
  const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\WHITE.DAT", 0);
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);
  const uint16_t handle = opened.value;
  uint8_t buffer[512];
  ASSERT_EQ(dos_.ReadHandle(handle, buffer).value, 512);

  for (const uint32_t offset : {100'000u, 7u, 512u, 149'999u}) {
    SCOPED_TRACE(offset);
    ASSERT_FALSE(dos_.MoveFilePointer(handle, offset).failed());
    uint8_t byte = 0;
    ASSERT_EQ(dos_.ReadHandle(handle, std::span(&byte, 1)).value, 1);
    EXPECT_EQ(byte, static_cast<uint8_t>(list[offset]));
  }
  ASSERT_FALSE(dos_.MoveFilePointer(handle, 1000).failed());
  ASSERT_EQ(dos_.ReadHandle(handle, buffer).value, 512);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 512), list.substr(1000, 512));
  ASSERT_EQ(dos_.ReadHandle(handle, buffer).value, 512);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 512), list.substr(1512, 512))
      << "the recorded position advanced";
  EXPECT_EQ(dos_.CloseHandle(handle).error, DosError::kNone);
}

// A FIFO delivers what has come so far; a read ahead would take bytes meant for later, or wait
// for bytes that may never come.
TEST_F(PosixReadAheadTest, FifoKeepsOneHostReadPerDosRead) {
  ASSERT_EQ(mkfifo("white.dat", 0644), 0);
  // Open for both directions, so that the open for reading finds a writer and does not wait.
  const int writer = open("white.dat", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0) << strerror(errno);
  const std::string sent(1000, 'f');
  ASSERT_EQ(write(writer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  const DosResult<uint16_t> opened = dos_.OpenHandle("C:\\WHITE.DAT", 0);
  ASSERT_FALSE(opened.failed()) << CodeOf(opened.error);

  uint8_t buffer[512];
  EXPECT_EQ(dos_.ReadHandle(opened.value, buffer).value, 512);
  pollfd waiting{opened.value, POLLIN, 0};
  ASSERT_EQ(poll(&waiting, 1, 0), 1) << "the rest must still be in the FIFO";
  char rest[1000];
  EXPECT_EQ(read(opened.value, rest, sizeof rest), 488);

  ASSERT_EQ(write(writer, "abc", 3), 3);
  EXPECT_EQ(dos_.ReadHandle(opened.value, buffer).value, 3) << "no wait for a full read";
  close(writer);
  EXPECT_EQ(dos_.CloseHandle(opened.value).error, DosError::kNone);
}

}  // namespace
}  // namespace veldrim
