#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "hosts/command_line/mark_tally.h"
#include "hosts/command_line/tool_output.h"
#include "hosts/hosted/host_account.h"
#include "platform/dos_services_wrapper.h"
#include "platform/writes_nothing_below.h"

namespace veldrim {

// The run without its changes: every file it would write is opened for reading only, a missing one
// is not created but taken as empty, and each byte it would write is looked at instead: whether it
// would change the file, find its value there already, or lie past the end. A successful dry run
// ends with a summary on standard output, written to `output`; a failed one reports as the run
// would, but waits for no key.
class DryRunDos final : public DosServicesWrapper<DryRunDos> {
 public:
  DryRunDos(DosServices& host, HostAccount& account, ToolOutput& output)
      : DosServicesWrapper(host), account_(account), output_(output) {}

  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override;
  DosResult<uint16_t> CreateHandle(std::string_view path, uint16_t attributes) override;
  DosResult<> CloseHandle(uint16_t handle) override;
  DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) override;
  DosResult<uint32_t> MoveFilePointer(uint16_t handle, uint32_t offset) override;
  DosResult<uint16_t> GetDeviceInformation(uint16_t handle) override;
  DosResult<> SetDeviceInformation(uint16_t handle, uint16_t information) override;
  [[noreturn]] void Terminate(uint8_t exit_code) override;

  // "dry run: 3 records read; ...", in lines that fit the terminal, each with its line end.
  // REQUIRES: the run has opened the file it writes.
  std::string Summary() const;

 private:
  // A file that would be written.
  struct WrittenFile {
    std::string dos_path;
    bool missing = false;    // it would be created: every byte lies past its end
    bool is_device = false;  // what goes to a device is not looked at
    uint64_t position = 0;
  };
  WrittenFile* Written(uint16_t handle);
  // The byte at `offset` of the file below, or nothing past its end.
  DosResult<std::optional<uint8_t>> ByteAt(uint16_t handle, uint64_t offset);

  // A handle for a file that does not exist: the DOS handle numbers stop below it.
  static constexpr uint16_t kMissingFileHandle = 0xFFFF;

  HostAccount& account_;
  ToolOutput& output_;
  std::unordered_map<uint16_t, WrittenFile> written_;
  std::string created_path_;  // the file a create would have made, which an open finds
  MarkTally tally_;
  // The file opened for writing, which the summary names.
  std::string target_path_;
  bool target_missing_ = false;
};
VELDRIM_WRITES_NOTHING_BELOW(DryRunDos);

}  // namespace veldrim
