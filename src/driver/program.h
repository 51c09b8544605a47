#pragma once

#include "files/file_table.h"
#include "input/position_list_reader.h"
#include "output/target_writer.h"
#include "runtime/critical_error_handler.h"
#include "runtime/run_time.h"

namespace veldrim {

// Everything one run holds, wired together: the end of the run closes these files, and start-up
// installs this handler.
struct Program {
  explicit Program(DosServices& dos)
      : run_time(dos),
        critical_error_handler(run_time),
        files(run_time, critical_error_handler),
        reader(run_time, files),
        writer(run_time, files) {
    run_time.files = &files;
    run_time.critical_error_handler = critical_error_handler.vector();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  RunTime run_time;
  CriticalErrorHandler critical_error_handler;
  FileTable files;
  PositionListReader reader;
  TargetWriter writer;
};

}  // namespace veldrim
