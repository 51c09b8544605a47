#pragma once

#include "files/file_table.h"
#include "input/position_list_reader.h"
#include "output/target_writer.h"
#include "runtime/run_time.h"

namespace veldrim {

// Everything one run holds, wired together.
struct Program {
  explicit Program(DosServices& dos)
      : run_time(dos), files(run_time), reader(run_time, files), writer(run_time, files) {}

  RunTime run_time;
  FileTable files;
  PositionListReader reader;
  TargetWriter writer;
};

}  // namespace veldrim
