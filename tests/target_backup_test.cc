#include "hosts/command_line/target_backup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_harness.h"
#include "support/tool_doubles.h"

namespace veldrim::testing {
namespace {

// A host that is asked for copies: it notes each request with what the target held then, and
// gives the answer it is told to.
class CopyingFiles final : public HostFiles {
 public:
  CopyingFiles(const SimulatedDos& dos, const FaultStagingDos& below) : dos_(dos), below_(below) {}

  void NameFiles(const NamedFiles& /*files*/) override {}
  bool EntryExists(const std::string& file) const override { return file == existing; }
  FileCopy CopyToNewFile(uint16_t handle, const std::string& copy, bool unless_empty) override {
    requests.push_back(
        Request{handle, copy, unless_empty, dos_.FileContents(kTargetPath), below_.trace()});
    return answer;
  }

  struct Request {
    uint16_t handle;
    std::string copy;
    bool unless_empty;
    std::optional<std::string> target;  // the target's bytes when the copy was asked for
    std::vector<DosCall> calls_before;  // what the run had asked of the host until then
  };
  std::vector<Request> requests;
  FileCopy answer;
  std::string existing;  // the one entry there is

 private:
  const SimulatedDos& dos_;
  const FaultStagingDos& below_;
};

struct BackedUpRun {
  SimulatedDos dos;
  FaultStagingDos below{dos};
  DosNames names;
  CopyingFiles files{dos, below};
  KeptOutput error;
  TargetBackup backup{below, names, files, error};

  uint8_t Run() {
    dos.SetStandardOutput(HandleKind::kFile);
    return RunUntilTerminate(below, [&] { RunProgram(below, &backup); });
  }
};

// The handle that the call gave back.
uint16_t HandleOf(const DosCall& call) {
  const auto* returned = std::get_if<Returned>(&call.result);
  return returned == nullptr ? 0 : static_cast<uint16_t>(returned->value);
}

// The copy is asked for once, of the handle the target was opened with for writing, once the run
// has asked what the file is and before anything is written; the run then goes on as without it.
TEST(TargetBackupTest, CopiesTheOpenTargetBeforeTheFirstWrite) {
  BackedUpRun test;
  test.dos.AddFile(kPositionListPath, "2,0\r\n4,0\r\n");
  test.dos.AddFile(kTargetPath, "abcdef");

  EXPECT_EQ(test.Run(), 0);

  ASSERT_EQ(test.files.requests.size(), 1u);
  const CopyingFiles::Request& request = test.files.requests[0];
  EXPECT_EQ(request.copy, "DOOM.WAD.orig");
  EXPECT_FALSE(request.unless_empty);
  EXPECT_EQ(request.target, "abcdef");
  ASSERT_GE(request.calls_before.size(), 2u);
  const DosCall& open = request.calls_before.end()[-2];
  EXPECT_EQ(open.service, Service::kOpenHandle);
  EXPECT_EQ(open.name, kTargetPath);
  EXPECT_NE(open.value & kAccessCodeBits, kAccessCodeRead);
  EXPECT_EQ(request.handle, HandleOf(open));
  const DosCall& last = request.calls_before.back();
  EXPECT_EQ(last.service, Service::kGetDeviceInformation);
  EXPECT_EQ(last.handle, request.handle);
  int list_opens = 0;
  for (const DosCall& call : request.calls_before) {
    EXPECT_NE(call.service, Service::kWriteHandle);
    if (call.service == Service::kOpenHandle && call.name == kPositionListPath) ++list_opens;
  }
  EXPECT_EQ(list_opens, 1);
  EXPECT_EQ(test.dos.FileContents(kTargetPath),
            "a\x04"
            "c\x04"
            "ef");
  EXPECT_EQ(test.error.written, "");
}

// Plain texts: GCC 12 at -O3 warns of std::string members of such a table that it cannot see
// initialised.
struct RefusalCase {
  const char* name;
  FileCopy::Outcome outcome;
  const char* reason;
  uint8_t exit_code;
  const char* error;
};

void PrintTo(const RefusalCase& test_case, std::ostream* out) { *out << test_case.name; }

class BackupRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// A copy that is not made ends the run before its first write, without a report: the target keeps
// its bytes, and standard error says why.
TEST_P(BackupRefusalTest, EndsTheRunBeforeAnythingIsWritten) {
  const RefusalCase& test_case = GetParam();
  BackedUpRun test;
  test.dos.AddFile(kPositionListPath, "2,0\r\n");
  test.dos.AddFile(kTargetPath, "abc");
  test.files.answer = FileCopy{test_case.outcome, test_case.reason};

  EXPECT_EQ(test.Run(), test_case.exit_code);

  EXPECT_EQ(test.files.requests.size(), 1u);
  EXPECT_EQ(test.below.CallCount(Service::kWriteHandle), 0);
  EXPECT_EQ(test.dos.FileContents(kTargetPath), "abc");
  EXPECT_EQ(test.dos.console_output(), "");
  EXPECT_EQ(test.error.written, test_case.error);
}

const RefusalCase kRefusalCases[] = {
    {"CopyThereAlready", FileCopy::Outcome::kExists, "", 80,
     "veldrim: DOOM.WAD.orig exists already, and a backup never replaces it: move it away, or run "
     "without --backup\n"},
    {"DiskFull", FileCopy::Outcome::kFailed, "No space left on device", 81,
     "veldrim: cannot back up DOOM.WAD to DOOM.WAD.orig: No space left on device; DOOM.WAD is "
     "unchanged\n"},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, BackupRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

// The target that the run creates is asked for only if it holds something by the open again; an
// empty one has nothing to keep, which a notice says, and the run goes on.
TEST(TargetBackupTest, CreatedTargetHasNothingToKeep) {
  BackedUpRun test;
  test.dos.AddFile(kPositionListPath, "3,0\r\n");
  test.files.answer = {FileCopy::Outcome::kEmpty, ""};

  EXPECT_EQ(test.Run(), 0);

  ASSERT_EQ(test.files.requests.size(), 1u);
  EXPECT_TRUE(test.files.requests[0].unless_empty);
  EXPECT_EQ(test.dos.FileContents(kTargetPath), std::string("\0\0\x04", 3));
  EXPECT_EQ(test.error.written, "veldrim: DOOM.WAD was missing, so there is nothing to back up\n");
}

// A target that cannot be opened for writing fails the run as it always does, with no copy.
TEST(TargetBackupTest, TargetThatCannotBeOpenedIsNotCopied) {
  BackedUpRun test;
  test.dos.AddFile(kPositionListPath, "3,0\r\n");
  test.dos.AddFile(kTargetPath, "abc", true);

  EXPECT_EQ(test.Run(), 75);

  EXPECT_TRUE(test.files.requests.empty());
  EXPECT_EQ(test.dos.console_output(), Report("Path/File access error", Step::kOpenTarget));
  EXPECT_EQ(test.error.written, "");
}

TEST(TargetBackupTest, ExistingCopyIsRefusedBeforeTheRun) {
  SimulatedDos dos;
  FaultStagingDos below{dos};
  DosNames names;
  CopyingFiles files{dos, below};
  KeptOutput error;

  EXPECT_EQ(RefuseExistingBackup(names, files, error), 0);
  EXPECT_EQ(error.written, "");

  files.existing = "DOOM.WAD.orig";
  EXPECT_EQ(RefuseExistingBackup(names, files, error), kBackupExistsExitCode);
  EXPECT_EQ(error.written,
            "veldrim: DOOM.WAD.orig exists already, and a backup never replaces it: move it "
            "away, or run without --backup\n");
}

}  // namespace
}  // namespace veldrim::testing
