#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hosts/command_line/lump_marks.h"
#include "hosts/command_line/mark_tally.h"
#include "hosts/hosted/host_account.h"
#include "runtime/run_observer.h"

namespace veldrim {

// Listens to a run, or a dry run, for what each of its marks finds in the target as the target was
// before the run, and tallies the marks that were written (for a dry run, those that it would
// write). What a mark finds is looked at when the run hands its marks to the platform, before they
// are written, by the host's own read of the target; a byte that the host cannot read is counted
// as such. A target that is a WAD file has its directory read when it is opened, before any mark,
// so that the marks are counted in its lumps too.
class MarksFound final : public RunObserver {
 public:
  explicit MarksFound(HostAccount& account) : account_(account) {}

  void TargetOpened(uint16_t handle, bool created, bool character_device) override;
  void MarksBegin(std::span<const uint32_t> offsets) override;
  void MarksEnded(MarksWritten done) override;
  // What a mark finds is read before the mark is written, so no pass may write the marks first.
  bool WantsEachMark() const override { return true; }

  // A mark begun: where it goes, what it finds there, and the byte it finds where it was read.
  struct Mark {
    uint32_t offset = 0;
    MarkTally::Finding finding = MarkTally::Finding::kChangesAByte;
    std::optional<uint8_t> byte;
  };

  const MarkTally& tally() const { return tally_; }
  // The marks last begun.
  std::span<const Mark> begun() const { return begun_; }
  // Where the marks written land in the lumps of a target that is a WAD file, read when the run
  // opened it; none for any other target.
  const LumpMarks* lumps() const { return lumps_ ? &*lumps_ : nullptr; }

 private:
  // What a mark at `offset` finds; from now on the offset counts as written.
  Mark MarkAt(uint32_t offset);

  HostAccount& account_;
  uint16_t target_ = 0;
  std::optional<uint64_t> length_at_open_;  // none: a device, or a host that cannot tell
  MarkTally tally_;
  std::optional<LumpMarks> lumps_;
  std::vector<Mark> begun_;
};

}  // namespace veldrim
