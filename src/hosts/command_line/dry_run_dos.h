#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/command_line/lump_marks.h"
#include "hosts/command_line/marks_found.h"
#include "hosts/command_line/tool_output.h"
#include "hosts/hosted/host_account.h"
#include "hosts/hosted/host_files.h"
#include "platform/dos_services_wrapper.h"
#include "platform/writes_nothing_below.h"

namespace veldrim {

// A wrapper of the platform for the run without its changes: the target is opened for reading
// only, a missing one is not created but taken as empty, and nothing is moved in it or written to
// it. What each mark would find is `marks`'s to tell, from the run's facts. A successful dry run
// ends with a summary on standard output, written to `output`; a failed one reports as the run
// would, but waits for no key. A target that would be created names the files of its kind beside
// it, as `files` finds them, unless there is none. With `lumps_table` the dry run writes the table
// of the lumps that its marks fall in instead of the summary.
class DryRunDos final : public DosServicesWrapper<DryRunDos> {
 public:
  // REQUIRES: `marks` listens to the run over this platform.
  DryRunDos(DosServices& host, HostAccount& account, ToolOutput& output, const MarksFound& marks,
            const HostFiles* files = nullptr, bool lumps_table = false)
      : DosServicesWrapper(host),
        account_(account),
        output_(output),
        marks_(marks),
        files_(files),
        lumps_table_(lumps_table) {}

  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override;
  DosResult<uint16_t> CreateHandle(std::string_view path, uint16_t attributes) override;
  DosResult<> CloseHandle(uint16_t handle) override;
  DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) override;
  DosResult<uint32_t> MoveFilePointer(uint16_t handle, uint32_t offset) override;
  DosResult<uint16_t> GetDeviceInformation(uint16_t handle) override;
  DosResult<> SetDeviceInformation(uint16_t handle, uint16_t information) override;
  // Not served: each mark goes by its own 42h and 40h, which this platform takes.
  DosResult<PlainMarks> MarkPlainRecords(uint16_t /*list*/, uint16_t /*target*/,
                                         uint8_t /*byte*/) override {
    return DosResult<PlainMarks>::Failure(DosError::kInvalidFunction);
  }
  // The summary decides the exit code of a run that succeeds: one that cannot be written fails it.
  [[noreturn]] void Terminate(uint8_t exit_code) override;

  // "dry run: 3 records read; ...", in lines that fit the terminal, each with its line end.
  // REQUIRES: the run has opened the file it writes.
  std::string Summary() const;
  // Every lump that the marks fall in, tab-separated (--lumps); the header line alone for a target
  // that is not a WAD file.
  std::string LumpsTable() const;

 private:
  bool IsTarget(uint16_t handle) const { return target_ == handle; }

  // A handle for a file that does not exist: the DOS handle numbers stop below it.
  static constexpr uint16_t kMissingFileHandle = 0xFFFF;

  HostAccount& account_;
  ToolOutput& output_;
  const MarksFound& marks_;
  const HostFiles* files_;
  const bool lumps_table_;
  std::optional<uint16_t> target_;  // the file the run would write, opened for reading
  bool target_missing_ = false;     // it would be created
};
VELDRIM_WRITES_NOTHING_BELOW(DryRunDos);

}  // namespace veldrim
