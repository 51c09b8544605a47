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

 private:
  RunTime& run_time_;
  FileTable& files_;
};

}  // namespace veldrim
