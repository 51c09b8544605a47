/*
 * Exercises the target writer on a simulated DOS that records each call and can be told to fail
 * one. The direct tests start the run, open the target as file 1 and call WriteAt, then compare
 * the call trace, the file's current position and the stored bytes. The fault tests mostly run the
 * whole program over a one-record list instead, so that the exit code and the closing of handles
 * are checked too. A run that ends in an error is not continued: each case in a table builds a new
 * simulator.
 */
#include "output/target_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "driver/program.h"
#include "runtime/error_numbers.h"
#include "runtime/run_startup.h"
#include "support/program_harness.h"

namespace veldrim::testing {
namespace {

using enum RunError;

// The one byte written by the tests; it shows up as \x04 in the expected contents.
constexpr std::array<uint8_t, 1> kMark = {4};

// Members are constructed in the order of their declaration, and each is built on the one before
// it, so that order must stay.
class TargetWriterTest : public ::testing::Test {
 protected:
  // The target holds three bytes: positions 1 to 3 lie inside it, and a write at 4 or beyond makes
  // it grow.
  TargetWriterTest() {
    dos_.SetStandardOutput(HandleKind::kFile);
    dos_.AddFile(kPositionListPath, "");
    dos_.AddFile(kTargetPath, "abc");
  }

  // Starts the run, opens the target as file 1 in `mode` and runs `body`; the exit code if the
  // run ended there.
  std::optional<uint8_t> Run(const std::function<void(TargetWriter&)>& body,
                             uint16_t mode = 0x0220) {
    // Startup comes before the open, and the file is still open when the body returns, so a test
    // can look at its state and must close it itself.
    return ExitCodeOf([&] {
      RunStartup(program_.run_time);
      program_.files.OpenFile("doom.wad", 1, kNoRecordLength, ModeWord{mode});
      body(program_.writer);
    });
  }

  // Gives the trace from the first entry with the prefix to the end: once one entry is kept, all
  // later ones are, whatever their service. The result is empty when nothing matches.
  std::vector<std::string> TraceFrom(const std::string& prefix) const {
    std::vector<std::string> tail;
    for (const std::string& entry : FormatTrace(platform_.trace())) {
      if (!tail.empty() || entry.starts_with(prefix)) tail.push_back(entry);
    }
    return tail;
  }

  SimulatedDos dos_;
  FaultStagingDos platform_{dos_};
  Program program_{platform_};
};

TEST_F(TargetWriterTest, WritesTheByteAtPositionMinusOneAndAdvances) {
  EXPECT_EQ(Run([](TargetWriter& writer) { writer.WriteAt(1, 2, kMark); }), std::nullopt);
  // Position 2 is offset 1, and one byte written there leaves the current position at 2.
  EXPECT_EQ(program_.files.FindOpenFile(1)->current_position, 2);
  EXPECT_EQ(TraceFrom("42h"),
            (std::vector<std::string>{"42h MoveFilePointer 5 1 -> 1", "40h WriteHandle 5 1 -> 1"}));
  program_.files.CloseFiles({});
  // The literal is split because a hex escape takes every hex digit that follows: "\x04c" would be
  // the single byte 4Ch.
  EXPECT_EQ(dos_.FileContents(kTargetPath), std::string("a\x04"
                                                        "c"));
}

TEST_F(TargetWriterTest, PastTheEndTheFileGrowsToThePosition) {
  EXPECT_EQ(Run([](TargetWriter& writer) { writer.WriteAt(1, 6, kMark); }), std::nullopt);
  program_.files.CloseFiles({});
  // Position 6 is offset 5, so offsets 3 and 4 are filled with zeros. The length is given because
  // the string would otherwise end at the first zero.
  EXPECT_EQ(dos_.FileContents(kTargetPath), std::string("abc\0\0\x04", 6));
}

TEST_F(TargetWriterTest, EmptyStringWritesNothing) {
  EXPECT_EQ(Run([](TargetWriter& writer) { writer.WriteAt(1, 2, {}); }), std::nullopt);
  EXPECT_EQ(platform_.CallCount(Service::kMoveFilePointer), 0);
  EXPECT_EQ(platform_.CallCount(Service::kWriteHandle), 0);
  // The requested position 2 is not taken over: without bytes to write, the file stays where it
  // was.
  EXPECT_EQ(program_.files.FindOpenFile(1)->current_position, 0);
}

// Position 0 with no open file must give the record number error, not the file number error.
// Position 1, the lowest valid one, gets past that check and then meets the missing file or the
// wrong mode.
TEST(TargetWriterOrderTest, PositionBelowOneComesBeforeTheFileLookup) {
  struct OrderCase {
    int32_t position;
    bool open_target;
    uint16_t mode;
    RunError expected_error;
  };
  for (const OrderCase& test_case :
       {OrderCase{0, false, 0, kBadRecordNumber}, OrderCase{-1, false, 0, kBadRecordNumber},
        OrderCase{INT32_MIN, true, 0x0220, kBadRecordNumber},
        OrderCase{1, false, 0, kBadFileNameOrNumber}, OrderCase{1, true, 0x0001, kBadFileMode}}) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.SetStandardOutput(HandleKind::kFile);
    dos.AddFile(kTargetPath, "abc");
    Program program(platform);
    EXPECT_EQ(ExitCodeOf([&] {
                RunStartup(program.run_time);
                if (test_case.open_target) {
                  program.files.OpenFile("doom.wad", 1, kNoRecordLength, ModeWord{test_case.mode});
                }
                program.writer.WriteAt(1, test_case.position, kMark);
              }),
              CodeOf(test_case.expected_error))
        << test_case.position;
    // Both checks show that the error comes before any byte reaches the target.
    EXPECT_EQ(platform.CallCount(Service::kWriteHandle), 0);
    EXPECT_EQ(dos.FileContents(kTargetPath), "abc");
  }
}

// The same DOS error on a write can end in different exit codes: access denied gives 70 when the
// extended error is a sharing or lock violation, and 75 when it is access denied itself. A refused
// positioning gives 63, the number that a position below 1 gives.
TEST_F(TargetWriterTest, RefusalsBecomeTheirErrors) {
  struct WriteFault {
    Service service;
    DosError dos_error;
    DosError extended_error;
    uint8_t exit_code;
  };
  for (const WriteFault& fault :
       {WriteFault{Service::kMoveFilePointer, DosError::kInvalidHandle, DosError::kInvalidHandle,
                   63},
        WriteFault{Service::kWriteHandle, DosError::kAccessDenied, DosError::kSharingViolation, 70},
        WriteFault{Service::kWriteHandle, DosError::kAccessDenied, DosError::kLockViolation, 70},
        WriteFault{Service::kWriteHandle, DosError::kAccessDenied, DosError::kAccessDenied, 75},
        WriteFault{Service::kWriteHandle, DosError::kInvalidHandle, DosError::kInvalidHandle,
                   75}}) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.SetStandardOutput(HandleKind::kFile);
    dos.AddFile(kPositionListPath, "2,0\r\n");
    dos.AddFile(kTargetPath, "abc");
    platform.Refuse(fault.service, 1, fault.dos_error, fault.extended_error);
    EXPECT_EQ(RunWholeProgram(platform), fault.exit_code);
    EXPECT_EQ(dos.FileContents(kTargetPath), "abc");
    EXPECT_TRUE(dos.OpenHandles().empty());
  }
}

// The first character of the report is the 0Dh of "\r\nDisk full", so finding the close between
// the short write and that character proves the order.
TEST_F(TargetWriterTest, ShortWriteClosesAndReleasesTheFileBeforeTheReport) {
  // The write takes 0 of its 1 byte, which the trace shows as "-> 0".
  platform_.ShortWrite(1, 0);
  EXPECT_EQ(Run([](TargetWriter& writer) { writer.WriteAt(1, 2, kMark); }), CodeOf(kDiskFull));
  EXPECT_TRUE(dos_.console_output().starts_with("\r\nDisk full in module VELDRIM  at address "));
  const std::vector<std::string> tail = TraceFrom("40h");
  // Stops the test here when entries are missing, since the next lines index the first three.
  ASSERT_GE(tail.size(), 3u);
  EXPECT_EQ(tail[0], "40h WriteHandle 5 1 -> 0");
  EXPECT_EQ(tail[1], "3Eh CloseHandle 5 -> ok");
  EXPECT_EQ(tail[2], "06h DirectConsoleOutput 0Dh");
  EXPECT_EQ(program_.files.FindOpenFile(1), nullptr);
  // Closed after the short write, and not again at the end of the run.
  EXPECT_EQ(platform_.CallCount(Service::kCloseHandle), 1);
}

TEST_F(TargetWriterTest, CharacterDeviceIsNotPositionedAndFailsWithDeviceIoError) {
  dos_.AddCharacterDevice(kTargetPath, 0x8080);
  EXPECT_EQ(Run([](TargetWriter& writer) { writer.WriteAt(1, 5, kMark); }), std::nullopt);
  EXPECT_EQ(platform_.CallCount(Service::kMoveFilePointer), 0);
  // The position still advances as on a disk file, to 4 + 1 = 5, although nothing was positioned.
  EXPECT_EQ(program_.files.FindOpenFile(1)->current_position, 5);

  // On a disk file these two faults give different errors, disk full and 70; on a device both
  // become the device I/O error.
  for (bool short_write : {false, true}) {
    SimulatedDos dos;
    FaultStagingDos platform(dos);
    dos.SetStandardOutput(HandleKind::kFile);
    dos.AddFile(kPositionListPath, "2,0\r\n");
    dos.AddCharacterDevice(kTargetPath, 0x8080);
    if (short_write) {
      platform.ShortWrite(1, 0);
    } else {
      platform.Refuse(Service::kWriteHandle, 1, DosError::kAccessDenied,
                      DosError::kSharingViolation);
    }
    EXPECT_EQ(RunWholeProgram(platform), CodeOf(kDeviceIoError));
    EXPECT_TRUE(dos.OpenHandles().empty());
  }
}

}  // namespace
}  // namespace veldrim::testing
