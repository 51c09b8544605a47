#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/command_line/mark_tally.h"
#include "hosts/command_line/run_diagnostics.h"
#include "hosts/hosted/host_account.h"
#include "hosts/hosted/text_output.h"
#include "platform/dos_services_wrapper.h"

namespace veldrim {

// A run, or a dry run, watched for what its user is told at its end, on standard error: that the
// target was created or grew, from its lengths as the host finds them when the run opens and
// closes it, and for a verbose run what the marks did, counted as the dry run counts them. For the
// diagnostics it keeps the record and position of the mark being written.
//
// Beyond a count, only a verbose run costs anything per mark: it opens the target for reading as
// well, and reads the byte that a mark finds where the target had one before the run, just before
// the mark is written. A read that fails fails the mark, as a failing write would.
class RunWatch final : public DosServicesWrapper<RunWatch> {
 public:
  struct Telling {
    bool notices = true;   // that the target was created or grew
    bool summary = false;  // what the marks did, with the target's length
  };
  // The mark of a record: the record's number, from 1, and its position (none on a device).
  struct Mark {
    uint64_t record = 0;
    std::optional<uint64_t> position;
  };

  RunWatch(DosServices& host, HostAccount& account, TextOutput& error, RunDiagnostics& diagnostics,
           Telling telling)
      : DosServicesWrapper(host),
        account_(account),
        error_(error),
        diagnostics_(diagnostics),
        telling_(telling) {}

  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override;
  DosResult<uint16_t> CreateHandle(std::string_view path, uint16_t attributes) override;
  DosResult<> CloseHandle(uint16_t handle) override;
  DosResult<uint32_t> MoveFilePointer(uint16_t handle, uint32_t offset) override;
  DosResult<uint16_t> WriteHandle(uint16_t handle, std::span<const uint8_t> bytes) override;
  MarksWritten WriteMarks(uint16_t handle, std::span<const uint32_t> offsets,
                          uint8_t byte) override;
  // Tells what there is to tell, once, and ends the run.
  [[noreturn]] void Terminate(uint8_t exit_code) override;

  // The mark being written, or the last one written; none before the first.
  std::optional<Mark> LastMark() const;

 private:
  // What the end of the run tells, in lines that fit the terminal, each with its line end; empty
  // when there is nothing to tell.
  std::string Told() const;
  bool IsTarget(uint16_t handle) const { return target_open_ && handle == target_handle_; }
  // The open of an existing target for reading and writing, so that its bytes can be compared; as
  // the run asks where that is refused or does not give a disk file.
  DosResult<uint16_t> OpenToCompare(std::string_view path, uint8_t access);
  // The write of a mark for the summary: what it finds, read before it is written.
  DosResult<uint16_t> WriteAndCount(uint16_t handle, std::span<const uint8_t> bytes);
  // What a mark of `byte` at `offset` finds, for the summary.
  DosResult<MarkTally::Finding> Find(uint64_t offset, uint8_t byte);
  // "doom.wad grew from 10 to 4,096 bytes"; empty where a length is not known.
  std::string LengthText() const;

  HostAccount& account_;
  TextOutput& error_;
  RunDiagnostics& diagnostics_;
  const Telling telling_;

  std::string created_path_;  // the file of the last create, which the open after it finds
  // The target: the file that the run opened for writing.
  std::string target_path_;
  uint16_t target_handle_ = 0;
  bool target_opened_ = false;
  bool target_open_ = false;
  bool created_ = false;
  bool readable_ = false;  // opened for reading too, so that its bytes can be compared
  std::optional<uint64_t> length_at_open_;  // none: a device, or a host that cannot tell
  std::optional<uint64_t> length_at_close_;

  uint64_t marks_ = 0;       // written, or being written
  uint64_t offset_ = 0;      // where the last move went: the last mark's, or the next one's
  bool moved_ = false;       // the last move waits for its mark's write
  bool positioned_ = false;  // the run has moved at all: its target is no device
  MarkTally tally_;
  std::vector<MarkTally::Finding> findings_;  // of the write in progress
  bool moved_by_read_ = false;                // a read for the write in progress moved the position
  bool told_ = false;
};

}  // namespace veldrim
