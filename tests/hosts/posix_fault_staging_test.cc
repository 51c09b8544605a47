// The fault-staging platform over the real host: the whole program on real files, with a fault
// staged where the host itself would not fail.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/run_program.h"
#include "gtest/gtest.h"
#include "hosts/posix/posix_dos.h"
#include "hosts/simulated/fault_staging_dos.h"
#include "support/program_harness.h"
#include "support/read_to_end.h"
#include "support/temporary_directory.h"

namespace veldrim::testing {
namespace {

namespace fs = std::filesystem;

class PosixFaultStagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/veldrim-staged-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << strerror(errno);
    directory_ = pattern;
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  void MakeFile(const std::string& name, const std::string& contents) const {
    std::ofstream file(directory_ / name, std::ios::binary);
    file << contents;
    ASSERT_TRUE(file.good()) << name;
  }

  std::string FileContents(const std::string& name) const {
    std::ifstream file(directory_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  fs::path directory_;
};

// The real Terminate ends the process, so the run is made in a child whose standard output is a
// pipe: it is no console, so no exit prompt waits for a key.
TEST_F(PosixFaultStagingTest, RefusedSecondWriteReportsPermissionDeniedAndKeepsTheFirstMark) {
  MakeFile("white.dat", "2,0\r\n4,0\r\n");
  MakeFile("doom.wad", "abcd");
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(output[0]);
    if (dup2(output[1], STDOUT_FILENO) < 0 || chdir(directory_.c_str()) != 0) _exit(100);
    close(output[1]);
    PosixDos host;
    FaultStagingDos platform(host);
    platform.Refuse(Service::kWriteHandle, 2, DosError::kAccessDenied, DosError::kLockViolation);
    RunProgram(platform);
  }
  close(output[1]);
  const std::string report = ReadToEnd(output[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));

  EXPECT_EQ(WEXITSTATUS(status), 70);
  EXPECT_EQ(report, Report("Permission denied", Step::kWriteAt));
  EXPECT_EQ(FileContents("doom.wad"), (std::string{'a', '\x04', 'c', 'd'}));
  EXPECT_EQ(FileContents("white.dat"), "2,0\r\n4,0\r\n");
}

}  // namespace
}  // namespace veldrim::testing
