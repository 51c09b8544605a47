#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/command_line/marks_found.h"
#include "hosts/hosted/host_account.h"
#include "hosts/hosted/host_files.h"
#include "hosts/hosted/text_output.h"
#include "runtime/run_observer.h"

namespace veldrim {

// Listens to a run for what its user is told at its end, on standard error: that the target was
// created or grew, from its lengths as the host finds them when the run has opened it and is about
// to close it, and for a verbose run what the marks did, as `marks` found them. A created target
// names the files of its kind beside it, as `files` finds them, one of which was probably meant.
class RunWatch final : public RunObserver {
 public:
  struct Asked {
    bool notices = true;   // that the target was created or grew
    bool summary = false;  // what the marks did, with the target's length
  };

  // REQUIRES: `marks` listens to the same run where the summary is asked for.
  RunWatch(HostAccount& account, TextOutput& error, const MarksFound* marks, Asked asked,
           const HostFiles* files = nullptr)
      : account_(account), error_(error), marks_(marks), asked_(asked), files_(files) {}

  void TargetOpened(uint16_t handle, bool created, bool character_device) override;
  void FileClosing(uint16_t handle) override;
  // Tells what there is to tell, once.
  void RunEnds(uint8_t exit_code) override;

 private:
  // What the end of the run tells, in lines that fit the terminal, each with its line end; empty
  // when there is nothing to tell.
  std::string EndText() const;
  // "doom.wad grew from 10 to 4,096 bytes"; empty where a length is not known.
  std::string LengthText() const;

  HostAccount& account_;
  TextOutput& error_;
  const MarksFound* marks_;
  const Asked asked_;
  const HostFiles* files_;

  uint16_t target_ = 0;
  bool target_opened_ = false;
  bool target_open_ = false;
  bool created_ = false;
  std::optional<uint64_t> length_at_open_;  // none: a device, or a host that cannot tell
  std::optional<uint64_t> length_at_close_;
  bool told_ = false;
};

}  // namespace veldrim
