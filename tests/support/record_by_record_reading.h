#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/program.h"
#include "input/position_list_reader.h"
#include "runtime/run_startup.h"
#include "support/program_harness.h"

namespace veldrim::testing {

using Records = std::vector<std::pair<int32_t, int16_t>>;

// What the program's reader makes of a list: its records, then the error that ended it.
struct ListReading {
  Records records;
  std::optional<uint8_t> error;  // nothing: the list ended cleanly
};

// Reads white.dat over `platform` the way the run does, record by record, until its end or an
// error.
inline ListReading ReadRecordByRecord(SimulatedDos& dos, FaultStagingDos& platform) {
  dos.SetStandardOutput(HandleKind::kFile);
  Program program(platform);
  ListReading reading;
  reading.error = ExitCodeOf([&] {
    RunStartup(program.run_time);
    program.files.OpenFile("white.dat", 2, kNoRecordLength, ModeWord{0x0001});
    PositionListReader& reader = program.reader;
    while (reader.AtEndOfFile(2) == 0) {
      int32_t position = 0;
      int16_t second_value = 0;
      reader.BeginItemInput(2);
      reader.ReadLongItem(position);
      reader.ReadIntegerItem(second_value);
      reader.EndItemInput();
      reading.records.emplace_back(position, second_value);
    }
  });
  return reading;
}

// The same of a list that is a disk file holding `contents`.
inline ListReading ReadListFile(const std::string& contents) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.AddFile(kPositionListPath, contents);
  return ReadRecordByRecord(dos, platform);
}

}  // namespace veldrim::testing
