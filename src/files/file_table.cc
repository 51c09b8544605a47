#include "files/file_table.h"

#include "runtime/run_observer.h"

namespace veldrim {

FileTable::~FileTable() {
  // Long chains are unlinked one by one rather than by recursion.
  while (first_) first_ = std::move(first_->next);
}

std::unique_ptr<FileEntry> FileTable::Release(FileEntry& entry) {
  if (RunObserver* const observer = FactListener(run_time_)) observer->FileClosing(entry.handle);
  if (current_file_ == &entry) current_file_ = nullptr;
  std::unique_ptr<FileEntry>* link = &first_;
  while (link->get() != &entry) link = &(*link)->next;
  std::unique_ptr<FileEntry> released = std::move(*link);
  *link = std::move(released->next);
  return released;
}

}  // namespace veldrim
