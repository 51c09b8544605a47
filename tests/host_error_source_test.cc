// An error that the host raises in the run (a shortage of memory in its own code) is reported and
// ends the run as the run's own errors do.

#include <gtest/gtest.h>

#include "runtime/error_numbers.h"
#include "runtime/raise_error.h"
#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

// Runs short of memory in its second write, as a host's own allocation there would.
class ShortOfMemoryInAWrite final : public DosServicesWrapper<ShortOfMemoryInAWrite>,
                                    public HostErrorSource {
 public:
  explicit ShortOfMemoryInAWrite(DosServices& target) : DosServicesWrapper(target) {}

  void RunStarted(RunTime& run_time) override {
    ++runs_started;
    output_looked_at = run_time.standard_output_not_console;
    run_time_ = &run_time;
  }
  DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) override {
    if (++writes_ == 2) RaiseError(*run_time_, RunError::kOutOfMemory);
    return DosServicesWrapper::WriteHandle(handle, bytes);
  }

  int runs_started = 0;
  bool output_looked_at = false;

 private:
  RunTime* run_time_ = nullptr;
  int writes_ = 0;
};

TEST(HostErrorSourceTest, ShortageInTheHostIsReportedAsOutOfMemory) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, "2,0\r\n4,0\r\n6,0\r\n");
  dos.AddFile(kTargetPath, "abcdef");
  ShortOfMemoryInAWrite host(platform);

  EXPECT_EQ(RunUntilTerminate(platform, [&] { RunProgram(host, nullptr, &host); }), 7);
  EXPECT_EQ(host.runs_started, 1);
  EXPECT_TRUE(host.output_looked_at) << "handed over before start-up knew the console";
  EXPECT_EQ(dos.console_output(), Report("Out of memory", Step::kWriteAt));
  EXPECT_EQ(dos.FileContents(kTargetPath),
            "a\x04"
            "cdef");
  EXPECT_TRUE(dos.OpenHandles().empty());
}

}  // namespace
}  // namespace veldrim::testing
