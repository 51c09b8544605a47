#include "hosts/command_line/line_feed_list_dos.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

// What LineFeedListDos must serve: a carriage return before every line feed that has none.
std::string WithCarriageReturns(std::string_view list) {
  std::string served;
  for (size_t index = 0; index < list.size(); ++index) {
    if (list[index] == '\n' && (index == 0 || list[index - 1] != '\r')) served += '\r';
    served += list[index];
  }
  return served;
}

// Reads the list to its end through the wrapper, `size` bytes asked for each time.
std::string ReadThrough(DosServices& platform, size_t size) {
  const DosResult<uint16_t> opened = platform.OpenHandle(kPositionListPath, kAccessCodeRead);
  EXPECT_FALSE(opened.failed());
  std::string served;
  std::vector<uint8_t> buffer(size);
  for (;;) {
    const DosResult<uint16_t> read = platform.ReadHandle(opened.value, buffer);
    EXPECT_FALSE(read.failed());
    if (read.failed() || read.value == 0) break;
    EXPECT_LE(read.value, size);
    served.append(buffer.begin(), buffer.begin() + read.value);
  }
  EXPECT_FALSE(platform.CloseHandle(opened.value).failed());
  return served;
}

// Lists whose line ends fall everywhere around the boundaries of the reads below, for each size
// of read: random line ends, carriage returns and digits.
TEST(LineFeedListDosTest, PutsACarriageReturnBeforeEveryLineFeedAloneWhereverReadsEnd) {
  std::mt19937 random(20240101);
  const std::string bytes = "\r\n\n1,";
  for (const size_t size : {1, 2, 7, 512}) {
    for (int trial = 0; trial < 50; ++trial) {
      std::string list;
      const size_t length = random() % 1500;
      for (size_t index = 0; index < length; ++index) list += bytes[random() % bytes.size()];
      SimulatedDos dos;
      dos.AddFile(kPositionListPath, list);
      FaultStagingDos below(dos);
      LineFeedListDos line_feeds(below);
      EXPECT_EQ(ReadThrough(line_feeds, size), WithCarriageReturns(list))
          << "reads of " << size << " bytes";
      // Each read below asks for the size asked of the wrapper, and the list is read once.
      int reads = 0;
      for (const DosCall& call : below.trace()) {
        if (call.service != Service::kReadHandle) continue;
        ++reads;
        EXPECT_EQ(call.value, size);
      }
      EXPECT_EQ(reads, static_cast<int>((length + size - 1) / size) + 1);
    }
  }
}

TEST(LineFeedListDosTest, OtherFilesAreReadAsTheyAre) {
  SimulatedDos dos;
  dos.AddFile(kPositionListPath, "1,0\n");
  dos.AddFile(kTargetPath, "a\nb");
  LineFeedListDos line_feeds(dos);
  const DosResult<uint16_t> target = line_feeds.OpenHandle(kTargetPath, kAccessCodeReadWrite);
  ASSERT_FALSE(target.failed());
  EXPECT_EQ(ReadThrough(line_feeds, 512), "1,0\r\n");
  std::vector<uint8_t> buffer(8);
  const DosResult<uint16_t> read = line_feeds.ReadHandle(target.value, buffer);
  ASSERT_FALSE(read.failed());
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + read.value), "a\nb");
}

// The list is the file opened by its name, whatever the access: another file opened for reading
// alone, as a dry run opens the target, is read as it is.
TEST(LineFeedListDosTest, FileOpenedForReadingThatIsNotTheListIsReadAsItIs) {
  SimulatedDos dos;
  dos.AddFile(kTargetPath, "a\nb");
  LineFeedListDos line_feeds(dos);
  const DosResult<uint16_t> target = line_feeds.OpenHandle(kTargetPath, kAccessCodeRead);
  ASSERT_FALSE(target.failed());
  std::vector<uint8_t> buffer(8);
  const DosResult<uint16_t> read = line_feeds.ReadHandle(target.value, buffer);
  ASSERT_FALSE(read.failed());
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + read.value), "a\nb");
}

// A read below that fails is the failure of the read that needs it; what came before it is
// served first.
TEST(LineFeedListDosTest, FailedReadBelowFailsTheReadThatNeedsIt) {
  SimulatedDos dos;
  dos.AddFile(kPositionListPath, "1\n");
  FaultStagingDos below(dos);
  below.Refuse(Service::kReadHandle, 2, DosError::kAccessDenied, DosError::kAccessDenied);
  LineFeedListDos line_feeds(below);
  const DosResult<uint16_t> opened = line_feeds.OpenHandle(kPositionListPath, kAccessCodeRead);
  ASSERT_FALSE(opened.failed());
  std::vector<uint8_t> buffer(2);
  const DosResult<uint16_t> first = line_feeds.ReadHandle(opened.value, buffer);
  EXPECT_EQ(first.value, 2);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "1\r");
  const DosResult<uint16_t> second = line_feeds.ReadHandle(opened.value, buffer);
  EXPECT_EQ(second.value, 1);
  EXPECT_EQ(buffer[0], '\n');
  EXPECT_EQ(line_feeds.ReadHandle(opened.value, buffer).error, DosError::kAccessDenied);
}

}  // namespace
}  // namespace veldrim::testing
