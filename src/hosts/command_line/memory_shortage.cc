#include "hosts/command_line/memory_shortage.h"

#include <cstdlib>

#include "runtime/error_numbers.h"
#include "runtime/raise_error.h"
#include "runtime/terminate_run.h"

namespace veldrim {
namespace {

// The new-handler is a plain function: it finds its state here.
MemoryShortage* installed = nullptr;

}  // namespace

MemoryShortage::MemoryShortage(TextOutput& error)
    : error_(error), previous_(std::set_new_handler(&Handle)) {
  installed = this;
  // Taken once the handler is in place, so that not even this can throw. Nothing reads it: what
  // it is for is the address space that the allocator has again once it is given back, which it
  // has taken whether or not the pages were ever touched, so it is not zeroed.
  reserve_ = std::make_unique_for_overwrite<char[]>(kReserveSize);
}

MemoryShortage::~MemoryShortage() {
  installed = nullptr;
  std::set_new_handler(previous_);
}

void MemoryShortage::RunStarted(RunTime& run_time) { run_time_ = &run_time; }

// Each step is marked done before it is taken, since memory can run short again inside it.
void MemoryShortage::Handle() {
  MemoryShortage& shortage = *installed;
  shortage.reserve_.reset();
  if (shortage.run_time_ != nullptr && !shortage.raised_) {
    shortage.raised_ = true;
    RaiseError(*shortage.run_time_, RunError::kOutOfMemory);
  }
  // Outside a run, or short again while the shortage is reported: nothing more can be done safely
  // than to say so and end, with the exit code the run has earned so far.
  if (!shortage.told_) {
    shortage.told_ = true;
    shortage.error_.Write("veldrim: out of memory\n");
  }
  if (shortage.run_time_ != nullptr) {
    EndProcess(shortage.run_time_->dos, ExitCodeForError(shortage.run_time_->first_reported_error));
  }
  std::_Exit(ExitCodeForError(RunError::kOutOfMemory));
}

}  // namespace veldrim
