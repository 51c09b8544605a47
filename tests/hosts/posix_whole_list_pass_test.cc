// The whole-list pass on real files: where its records end (the lowest stop over chunks met at
// every kind of boundary, a mark past the target's end or into a hole), the same bytes on any
// number of threads, a populate that is refused, a shrink by another process, and the threads
// that the system allows.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hosts/child_process.h"
#include "hosts/posix/target_mapping.h"
#include "hosts/posix/whole_list_pass.h"
#include "hosts/scratch_working_directory.h"

namespace veldrim {
namespace {

using testing::FileContents;
using testing::InChildProcess;
using testing::kSkipPrefix;
using testing::WriteFile;

constexpr uint8_t kMark = 0x04;

// A target of `length` bytes, none of them the mark.
std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t index = 0; index < length; ++index)
    bytes[index] = static_cast<char>('A' + index % 26);
  return bytes;
}

// A list being built, with what the pass must make of it: the records before the first one it
// cannot take, their marks, and where that one begins.
struct ListCase {
  std::string text;
  std::vector<uint32_t> offsets;  // of the records the pass marks
  std::optional<uint64_t> stop;   // the list's offset of the first it does not
  bool stopped() const { return stop.has_value(); }

  // A plain record, in one of a few spellings, marked where no stop came before.
  void Plain(uint32_t offset, size_t spelling) {
    static constexpr const char* kForms[] = {"%u,0\r\n", "  %u  , 12\r\n", "%u 32767\r\n",
                                             "0%u,7  \r\n"};
    char line[64];
    std::snprintf(line, sizeof line, kForms[spelling % 4], offset + 1);
    Line(line);
    if (!stopped()) offsets.push_back(offset);
  }
  // A line that the pass does not take: it ends the pass here, unless it ended before.
  void Line(const std::string& line) { text += line; }
  void Stop(const std::string& line) {
    if (!stopped()) stop = text.size();
    Line(line);
  }
};

// Opens and maps the target, runs the pass over the list, releases the mapping.
struct PassRun {
  WholeListPass pass;
  std::string failure;  // "" where the run could be made
};

PassRun RunPass(const std::string& list, const std::string& target, unsigned threads,
                uint64_t list_start = 0) {
  PassRun run;
  const int target_descriptor = open(target.c_str(), O_RDWR | O_CLOEXEC);
  const int list_descriptor = open(list.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  struct stat list_status;
  if (target_descriptor < 0 || list_descriptor < 0 || fstat(target_descriptor, &status) != 0 ||
      fstat(list_descriptor, &list_status) != 0) {
    run.failure = std::string("cannot open the files: ") + strerror(errno);
    return run;
  }
  const std::unique_ptr<TargetMapping> mapping =
      TargetMapping::Map(target_descriptor, target, status);
  if (mapping == nullptr) {
    run.failure = std::string(kSkipPrefix) + "the target cannot be mapped here";
  } else {
    run.pass = MarkWholeList(list_descriptor, list_start,
                             static_cast<uint64_t>(list_status.st_size), *mapping, kMark, threads);
    if (mapping->Release() != 0) run.failure = "the release failed";
  }
  close(list_descriptor);
  close(target_descriptor);
  return run;
}

std::string Marked(std::string bytes, const std::vector<uint32_t>& offsets) {
  for (const uint32_t offset : offsets) bytes[offset] = static_cast<char>(kMark);
  return bytes;
}

class WholeListPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(working_.ready()) << strerror(errno);
    const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    const bool mappable = TargetMapping::OnMappableFileSystem(directory);
    close(directory);
    if (!mappable) GTEST_SKIP() << "the temporary directory is on a file system that is not mapped";
  }

  // Runs the case on a fresh target of `target_size` bytes and compares everything: the report
  // in text, "" where all matched.
  std::string Check(const ListCase& list, size_t target_size, unsigned threads,
                    uint64_t list_start = 0) {
    const std::string original = Pattern(target_size);
    if (!WriteFile("white.dat", list.text) || !WriteFile("doom.wad", original)) return "setup";
    const PassRun run = RunPass("white.dat", "doom.wad", threads, list_start);
    if (!run.failure.empty()) return run.failure;
    std::string report;
    std::vector<uint32_t> expected = list.offsets;
    const uint64_t expected_end = list.stop.value_or(list.text.size());
    if (run.pass.records != expected.size()) {
      report += "records " + std::to_string(run.pass.records) + ", not " +
                std::to_string(expected.size()) + "; ";
    }
    if (run.pass.list_end != expected_end) {
      report += "list end " + std::to_string(run.pass.list_end) + ", not " +
                std::to_string(expected_end) + "; ";
    }
    if (!expected.empty() && run.pass.last_offset != expected.back()) {
      report += "last offset " + std::to_string(run.pass.last_offset) + "; ";
    }
    if (FileContents("doom.wad") != Marked(original, expected)) report += "other bytes; ";
    return report;
  }

  testing::ScratchWorkingDirectory working_{"veldrim-pass"};
};

#define EXPECT_PASS_MATCHES(report)                           \
  do {                                                        \
    const std::string pass_report = (report);                 \
    if (pass_report.starts_with(kSkipPrefix)) {               \
      GTEST_SKIP() << pass_report.substr(kSkipPrefix.size()); \
    }                                                         \
    EXPECT_EQ(pass_report, "");                               \
  } while (false)

// Every kind of line that ends the pass, at every record of a short list, on 1 to 7 threads: the
// chunks then meet before, after and inside the stopping line, and it falls in the first, a middle
// and the last chunk, at a chunk's first and last byte.
TEST_F(WholeListPassTest, RecordsEndAtTheLowestStopOverTheChunks) {
  const std::vector<std::string> stops = {"-5,0\r\n",
                                          "5.0,0\r\n",
                                          "&H10,0\r\n",
                                          "1E2,0\r\n",
                                          "5,0\n",
                                          "5,0\r",
                                          "\r\n",
                                          "5\r\n",
                                          "5,0,0\r\n",
                                          "0,1\r\n",
                                          "5,32768\r\n",
                                          "1234567890,0\r\n",
                                          "5\t,0\r\n",
                                          "\x1a",
                                          "5,0",
                                          "5!,0\r\n",
                                          std::string("5,\0\r\n", 6)};
  constexpr uint32_t kTargetSize = 3 * 4096 + 100;
  constexpr size_t kRecords = 23;
  for (size_t kind = 0; kind < stops.size(); ++kind) {
    for (size_t at = 0; at <= kRecords; ++at) {
      ListCase list;
      for (size_t record = 0; record < kRecords; ++record) {
        if (record == at) list.Stop(stops[kind]);
        list.Plain(static_cast<uint32_t>((record * 4099 + kind) % kTargetSize), record + kind);
      }
      for (const unsigned threads : {1U, 2U, 3U, 7U}) {
        SCOPED_TRACE("stop " + std::to_string(kind) + " before record " + std::to_string(at) +
                     ", " + std::to_string(threads) + " threads");
        EXPECT_PASS_MATCHES(Check(list, kTargetSize, threads));
      }
    }
  }
}

// The pass begins where it is asked to, at a record inside the list.
TEST_F(WholeListPassTest, PassBeginsAtTheListPosition) {
  ListCase list;
  list.Line("a header the reader took\r\n");
  const uint64_t start = list.text.size();
  for (uint32_t record = 0; record < 50; ++record) list.Plain(record * 3, record);
  EXPECT_PASS_MATCHES(Check(list, 200, 3, start));
}

// A mark at or past the target's size, and one into a page of a hole, end the pass; a page of data
// past a hole does not.
TEST_F(WholeListPassTest, MarkPastTheEndOrIntoAHoleEndsThePass) {
  constexpr uint32_t kSize = 5000;
  for (const uint32_t past : {kSize, kSize + 1, 4000000000U}) {
    ListCase list;
    for (uint32_t record = 0; record < 30; ++record) list.Plain(record * 150, record);
    list.Stop(std::to_string(uint64_t{past} + 1) + ",0\r\n");
    list.Plain(10, 0);
    SCOPED_TRACE(past);
    EXPECT_PASS_MATCHES(Check(list, kSize, 2));
  }

  // Data, a hole of two pages, data.
  const long page = sysconf(_SC_PAGESIZE);
  const auto page_size = static_cast<uint32_t>(page);
  const uint32_t size = 4 * page_size;
  std::string original = Pattern(size);
  ASSERT_TRUE(WriteFile("doom.wad", ""));
  {
    const int file = open("doom.wad", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(pwrite(file, original.data(), page_size, 0), page);
    ASSERT_EQ(pwrite(file, original.data() + 3 * page_size, page_size, 3 * page), page);
    close(file);
  }
  const int probe = open("doom.wad", O_RDONLY | O_CLOEXEC);
  const off_t hole = lseek(probe, 0, SEEK_HOLE);
  close(probe);
  if (hole != page) GTEST_SKIP() << "the file system keeps no hole here";
  std::fill(original.begin() + page_size, original.begin() + 3 * page_size, '\0');
  ListCase list;
  for (uint32_t record = 0; record < 20; ++record) {
    list.Plain(record % 2 == 0 ? record : 3 * page_size + record, record);
  }
  list.Stop(std::to_string(page_size + 7) + ",0\r\n");
  list.Plain(1, 0);
  ASSERT_TRUE(WriteFile("white.dat", list.text));
  const PassRun run = RunPass("white.dat", "doom.wad", 2);
  if (run.failure.starts_with(kSkipPrefix)) GTEST_SKIP() << run.failure;
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.pass.records, list.offsets.size());
  EXPECT_EQ(run.pass.list_end, *list.stop);
  EXPECT_EQ(FileContents("doom.wad"), Marked(original, list.offsets));
  struct stat status;
  ASSERT_EQ(stat("doom.wad", &status), 0);
  EXPECT_EQ(lseek(open("doom.wad", O_RDONLY | O_CLOEXEC), 0, SEEK_HOLE), page)
      << "the pass filled the hole";
}

// A list longer than a segment: stops just before, at and after a segment's end, duplicate
// positions across chunks and segments, a stop after a million plain records; the same bytes on
// any number of threads.
TEST_F(WholeListPassTest, LongListsGiveTheSameBytesOnAnyNumberOfThreads) {
  constexpr uint32_t kTargetSize = 3 << 20;
  constexpr size_t kSegment = size_t{16} << 20;
  const auto build = [&](std::optional<size_t> stop_near) {
    ListCase list;
    uint32_t record = 0;
    while (list.text.size() < kSegment + (kSegment / 4)) {
      if (stop_near && !list.stopped() && list.text.size() + 12 >= *stop_near) {
        list.Stop("7.5,0\r\n");
      }
      // Every eleventh record repeats one of long before.
      const uint32_t offset = record % 11 == 10 ? (record / 2 * 2654435761U) % kTargetSize
                                                : (record * 2654435761U) % kTargetSize;
      list.Plain(offset, record);
      ++record;
    }
    return list;
  };
  for (const std::optional<size_t> stop :
       {std::optional<size_t>{}, std::optional<size_t>{kSegment},
        std::optional<size_t>{kSegment - 40}, std::optional<size_t>{kSegment + 1000}}) {
    const ListCase list = build(stop);
    for (const unsigned threads : {1U, 2U, 5U, 16U}) {
      SCOPED_TRACE("stop near " + std::to_string(stop.value_or(0)) + ", " +
                   std::to_string(threads) + " threads");
      EXPECT_PASS_MATCHES(Check(list, kTargetSize, threads));
    }
  }
}

#if defined(__x86_64__)
constexpr uint32_t kAuditArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArchitecture = 0;
#endif

// In a child process: from now on madvise with `advice` fails with `error_number`. Empty when in
// force, else the skip report.
std::string RefuseAdvice(int advice, int error_number) {
  if (kAuditArchitecture == 0) return std::string(kSkipPrefix) + "no system call filter here";
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArchitecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_madvise, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(advice), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error_number)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    return std::string(kSkipPrefix) + "cannot filter system calls: " + strerror(errno);
  }
  return "";
}

// A populate that the file system refuses (a full disk, a quota) ends the pass at the segment's
// first record with nothing of the segment stored.
TEST_F(WholeListPassTest, RefusedPopulateStoresNothingOfTheSegment) {
  ListCase list;
  for (uint32_t record = 0; record < 400; ++record) list.Plain(record * 37 % 9000, record);
  ASSERT_TRUE(WriteFile("white.dat", list.text));
  const std::string original = Pattern(9000);
  ASSERT_TRUE(WriteFile("doom.wad", original));
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([&]() -> std::string {
    const std::string refused = RefuseAdvice(MADV_POPULATE_WRITE, ENOSPC);
    if (!refused.empty()) return refused;
    const PassRun run = RunPass("white.dat", "doom.wad", 3);
    if (!run.failure.empty()) return run.failure;
    std::string report;
    if (run.pass.records != 0 || run.pass.list_end != 0) report += "the pass marked records; ";
    if (FileContents("doom.wad") != original) report += "bytes were stored; ";
    return report;
  }));
}

// A shrink by another process during the pass: the process lives on, and the file ends as the
// pass's writes in list order with the cut after them (or before them all, where the check that
// begins the pass found it).
TEST_F(WholeListPassTest, ShrinkByAnotherProcessDuringThePassCountsAfterItsStores) {
  constexpr uint32_t kTargetSize = 8 << 20;
  constexpr uint32_t kCut = 3 << 20;
  ListCase list;
  for (uint32_t record = 0; record < 2000000; ++record) {
    list.Plain((record * 2654435761U) % kTargetSize, record);
  }
  ASSERT_TRUE(WriteFile("white.dat", list.text));
  const std::string original = Pattern(kTargetSize);
  for (const unsigned delay_microseconds : {0U, 2000U, 8000U, 20000U}) {
    SCOPED_TRACE(delay_microseconds);
    ASSERT_TRUE(WriteFile("doom.wad", original));
    const pid_t cutter = fork();
    ASSERT_GE(cutter, 0);
    if (cutter == 0) {
      usleep(delay_microseconds);
      _exit(truncate("doom.wad", kCut) == 0 ? 0 : 1);
    }
    const PassRun run = RunPass("white.dat", "doom.wad", 4);
    int status = 0;
    waitpid(cutter, &status, 0);
    if (run.failure.starts_with(kSkipPrefix)) GTEST_SKIP() << run.failure;
    ASSERT_EQ(run.failure, "");
    const std::string bytes = FileContents("doom.wad");
    ASSERT_EQ(bytes.size(), kCut);
    std::vector<uint32_t> inside;
    if (run.pass.records > 0) {
      EXPECT_EQ(run.pass.records, list.offsets.size());
      for (const uint32_t offset : list.offsets) {
        if (offset < kCut) inside.push_back(offset);
      }
    }
    EXPECT_TRUE(bytes == Marked(original.substr(0, kCut), inside)) << run.pass.records;
  }
}

// In a child, so that the affinity stays the child's.
TEST(PassThreadsTest, ThreadsAreAtMostTheCpusAllowedAndWhatTheListMakesWorthwhile) {
  EXPECT_EQ(PassThreads(std::nullopt, 1000), 1U);
  EXPECT_EQ(PassThreads(std::nullopt, uint64_t{1} << 30), PassThreads(64, uint64_t{1} << 30));
  EXPECT_EQ(PassThreads(1, uint64_t{1} << 30), 1U);
  EXPECT_EQ(PassThreads(0, uint64_t{1} << 30), 1U);
  EXPECT_CHILD_REPORTS_NOTHING(InChildProcess([]() -> std::string {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2) {
      return std::string(kSkipPrefix) + "fewer than two CPUs to choose from";
    }
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, chosen = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu) {
      if (CPU_ISSET(cpu, &set)) {
        CPU_SET(cpu, &two);
        ++chosen;
      }
    }
    if (sched_setaffinity(0, sizeof two, &two) != 0) return "cannot restrict the affinity";
    std::string report;
    const unsigned threads = PassThreads(std::nullopt, uint64_t{1} << 30);
    if (threads < 1 || threads > 2) report += std::to_string(threads) + " threads on two CPUs; ";
    if (PassThreads(7, uint64_t{1} << 30) != threads) report += "-j 7 changed the count; ";
    if (PassThreads(1, uint64_t{1} << 30) != 1) report += "-j 1 gave more; ";
    // -j sets the count on a list too small to make a second thread worthwhile by itself.
    if (PassThreads(2, 1000) != 2) report += "-j 2 on a small list gave another count; ";
    return report;
  }));
}

}  // namespace
}  // namespace veldrim
