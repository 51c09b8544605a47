#include "hosts/command_line/dry_run_dos.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/command_line/command_line.h"
#include "hosts/command_line/tool_output.h"
#include "support/eighty_columns.h"
#include "support/program_harness.h"
#include "support/tool_doubles.h"

namespace veldrim::testing {
namespace {

// The simulated DOS names its files as DOS does. It refuses to let the dry run look at a file
// it would not write when told to, as a host does, and reads the target's bytes itself; `unread`
// stands for a host that cannot read them.
class DosNames final : public HostAccount {
 public:
  explicit DosNames(SimulatedDos& dos) : dos_(dos) {}

  std::optional<HostFailure> LastFailure() const override { return std::nullopt; }
  std::string HostName(std::string_view dos_path) const override {
    return std::string(dos_path.substr(3));
  }
  DosError RefuseWriting(uint16_t handle) override {
    asked.push_back(handle);
    if (refusal != DosError::kNone) static_cast<void>(dos_.CloseHandle(handle));
    return refusal;
  }
  std::optional<uint64_t> FileLength(uint16_t /*handle*/) const override {
    const std::optional<std::string> contents = dos_.FileContents(kTargetPath);
    if (!contents) return std::nullopt;
    return contents->size();
  }
  ByteFound ByteAt(uint16_t /*handle*/, uint64_t offset) override {
    const std::optional<std::string> contents = dos_.FileContents(kTargetPath);
    if (unread || !contents) return {};
    if (offset >= contents->size()) return {ByteFound::Kind::kPastTheEnd};
    return {ByteFound::Kind::kByte, static_cast<uint8_t>((*contents)[offset])};
  }

  DosError refusal = DosError::kNone;
  bool unread = false;
  std::vector<uint16_t> asked;  // the handles it was asked about

 private:
  SimulatedDos& dos_;
};

// Standard output as the console of the simulated DOS, or one that takes nothing; standard
// error kept apart.
class TestOutput final : public TextOutput {
 public:
  explicit TestOutput(DosServices* console) : console_(console) {}

  std::optional<std::string> Write(std::string_view text) override {
    if (console_ == nullptr) return "No space left on device";
    for (const char character : text)
      console_->DirectConsoleOutput(static_cast<uint8_t>(character));
    return std::nullopt;
  }

 private:
  DosServices* console_;
};

struct DryRun {
  explicit DryRun(bool output_full = false) : output(output_full ? nullptr : &below) {}

  SimulatedDos dos;
  FaultStagingDos below{dos};
  DosNames names{dos};
  TestOutput output;
  KeptOutput error;
  ToolOutput tool_output{output, error};
  MarksFound marks{names};
  DryRunDos dry_run{below, names, tool_output, marks};
  FaultStagingDos above{dry_run};  // what the run asks of the dry run

  uint8_t Run() {
    dos.SetStandardOutput(HandleKind::kFile);
    return RunUntilTerminate(above, [&] { RunProgram(above, &marks); });
  }
};

bool Has(const std::vector<DosCall>& trace, Service service) {
  for (const DosCall& call : trace) {
    if (call.service == service) return true;
  }
  return false;
}

// The run makes its calls as always; below the dry run, nothing is opened for writing, created or
// written, and the summary is the output.
TEST(DryRunDosTest, RunAsUsualWithNothingWrittenBelow) {
  DryRun test;
  test.dos.AddFile(kPositionListPath, "2,0\r\n7,0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  EXPECT_EQ(test.Run(), 0);
  EXPECT_EQ(test.dos.FileContents(kTargetPath), "abc");
  EXPECT_EQ(test.above.CallCount(Service::kWriteHandle), 2);
  EXPECT_FALSE(Has(test.below.trace(), Service::kWriteHandle));
  EXPECT_FALSE(Has(test.below.trace(), Service::kCreateHandle));
  for (const DosCall& call : test.below.trace()) {
    if (call.service == Service::kOpenHandle) {
      EXPECT_EQ(call.value & kAccessCodeBits, 0) << call.name;
    }
  }
  EXPECT_EQ(test.dos.console_output(),
            "dry run: 2 records read; 1 mark would change a byte, 0 find 04h there already,\n"
            "  1 lies past the end; DOOM.WAD would grow to 7 bytes\n");
}

TEST(DryRunDosTest, MissingTargetIsNeitherCreatedNorOpenedAgainBelow) {
  DryRun test;
  test.dos.AddFile(kPositionListPath, "");
  EXPECT_EQ(test.Run(), 0);
  EXPECT_EQ(test.dos.FileContents(kTargetPath), std::nullopt);
  EXPECT_EQ(test.above.CallCount(Service::kCreateHandle), 1);
  EXPECT_EQ(test.below.CallCount(Service::kOpenHandle), 2) << "the list, and the target once";
  EXPECT_TRUE(test.dos.OpenHandles().empty());
  EXPECT_EQ(test.dos.console_output(),
            "dry run: 0 records read; 0 marks would change a byte, 0 find 04h there already,\n"
            "  0 lie past the end; DOOM.WAD would be created empty\n");
}

// As other tools do, a summary that cannot be written fails the program.
TEST(DryRunDosTest, SummaryThatCannotBeWrittenIsAWriteError) {
  DryRun test(true);
  test.dos.AddFile(kPositionListPath, "2,0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  EXPECT_EQ(test.Run(), 1);
  EXPECT_EQ(test.error.written, "veldrim: write error: No space left on device\n");
  EXPECT_EQ(test.dos.console_output(), "");
  EXPECT_EQ(test.dos.FileContents(kTargetPath), "abc");
}

// Where a failed run would wait for a key at the console, a failed dry run reports the same and
// ends at once.
TEST(DryRunDosTest, FailedDryRunAtTheConsoleWaitsForNoKey) {
  DryRun test;
  test.dos.AddFile(kPositionListPath, "0,0\r\n");
  EXPECT_EQ(RunUntilTerminate(test.above, [&] { RunProgram(test.above, &test.marks); }), 63);
  EXPECT_EQ(test.dos.console_output(), Report("Bad record number", Step::kWriteAt));
  EXPECT_EQ(test.below.CallCount(Service::kFlushAndReadKey), 0);
}

// The host reads the target's bytes itself, never through DOS: one that it cannot read is counted
// as such, where the dry run failed the mark before.
TEST(DryRunDosTest, ByteThatCannotBeReadIsCountedAsSuch) {
  for (const bool host_reads : {true, false}) {
    SCOPED_TRACE(host_reads);
    DryRun test;
    test.dos.AddFile(kPositionListPath, "2,0\r\n");
    test.dos.AddFile(kTargetPath, "abc");
    test.names.unread = !host_reads;
    EXPECT_EQ(test.Run(), 0);
    EXPECT_EQ(test.below.CallCount(Service::kReadHandle), 2) << "the list's only";
    EXPECT_EQ(
        test.dos.console_output(),
        host_reads
            ? "dry run: 1 record read; 1 mark would change a byte, 0 find 04h there already,\n"
              "  0 lie past the end; DOOM.WAD would keep its length\n"
            : "dry run: 1 record read; 0 marks would change a byte, 0 find 04h there already,\n"
              "  0 lie past the end, 1 met a byte that could not be read;\n"
              "  DOOM.WAD would keep its length\n");
  }
}

// Only the file the run would write is put to the host; where the host would not write it, the
// dry run does not look at it either, and fails as the run would.
TEST(DryRunDosTest, TargetTheHostWouldNotWriteIsRefused) {
  for (const DosError refusal : {DosError::kNone, DosError::kAccessDenied}) {
    SCOPED_TRACE(static_cast<int>(refusal));
    DryRun test;
    test.dos.AddFile(kPositionListPath, "2,0\r\n");
    test.dos.AddFile(kTargetPath, "abc");
    test.names.refusal = refusal;
    const uint8_t exit_code = test.Run();
    EXPECT_EQ(test.names.asked.size(), 1u) << "the target only, not the list";
    if (refusal == DosError::kNone) {
      EXPECT_EQ(exit_code, 0);
    } else {
      EXPECT_EQ(exit_code, 75);
      EXPECT_EQ(test.dos.console_output(), Report("Path/File access error", Step::kOpenTarget));
      EXPECT_EQ(test.above.CallCount(Service::kWriteHandle), 0);
    }
    EXPECT_EQ(test.dos.FileContents(kTargetPath), "abc");
  }
}

TEST(CommandLineTest, WindowsAlsoTakesSlashQuestionMarkForTheUsage) {
  const std::vector<std::string_view> arguments = {"/?"};
  EXPECT_EQ(ParseCommandLine(arguments, true).action, CommandLine::Action::kHelp);
  EXPECT_EQ(ParseCommandLine(arguments, false).action, CommandLine::Action::kRefuse);
  EXPECT_NE(UsageText(true).find("/?"), std::string::npos);
  EXPECT_EQ(UsageText(false).find("/?"), std::string::npos);
  // Windows has no manual pages to point at.
  EXPECT_EQ(UsageText(true).find("veldrim(1)"), std::string::npos);
  EXPECT_NE(UsageText(false).find("veldrim(1)"), std::string::npos);
}

TEST(CommandLineTest, UsageFitsEightyColumnsOnBothHosts) {
  for (const bool windows : {false, true}) {
    EXPECT_TRUE(FitsEightyColumns(UsageText(windows))) << windows;
  }
}

}  // namespace
}  // namespace veldrim::testing
