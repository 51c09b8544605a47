#pragma once

#include <cstdint>
#include <span>

#include "files/file_table.h"
#include "runtime/run_time.h"

namespace veldrim {

// Puts a byte string into the target file at a 1-based position, handing it to DOS at once:
// one positioning and one write, nothing buffered and nothing read back.
class TargetWriter {
 public:
  TargetWriter(RunTime& run_time, FileTable& files) : run_time_(run_time), files_(files) {}

  void WriteAt(int16_t file_number, int32_t position, std::span<const uint8_t> string);
  // WriteAt of `string` at each 0-based offset in turn, handed to DOS as one run where the file is
  // a disk file and the string one byte; a mark that fails raises its error as WriteAt would,
  // after the marks before it are written.
  // REQUIRES: every offset is below 2^31 - 1, the offset of a position of 1 or more.
  void WriteMarks(int16_t file_number, std::span<const uint32_t> offsets,
                  std::span<const uint8_t> string);

 private:
  // The open file `file_number`, which must be a binary one.
  FileEntry& BinaryFile(int16_t file_number);
  // Write at each offset in turn, up to the first that stops; its error is raised.
  void WriteEach(FileEntry& file, std::span<const uint32_t> offsets,
                 std::span<const uint8_t> string);
  // One positioning, none on a device, and one write of `string` at the 0-based `offset`; where
  // it stops, if it does.
  MarksWritten::Stop Write(FileEntry& file, uint32_t offset, std::span<const uint8_t> string);
  // The error of a mark that stopped so.
  // REQUIRES: `stop` is not kNone.
  [[noreturn]] void RaiseStop(FileEntry& file, MarksWritten::Stop stop);
  // The file is released, since bytes of it are missing.
  [[noreturn]] void RaiseShortWrite(FileEntry& file);

  RunTime& run_time_;
  FileTable& files_;
};

}  // namespace veldrim
