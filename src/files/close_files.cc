#include "files/file_table.h"
#include "runtime/error_rules.h"
#include "runtime/raise_error.h"

namespace veldrim {

void FileTable::Close(FileEntry& open_entry) {
  // Released before DOS is asked, so that an error raised by the close, even a critical one,
  // finds the file number already free and the end of the run does not close it again.
  const std::unique_ptr<FileEntry> entry = Release(open_entry);
  DosServices& dos = run_time_.dos;
  if (!dos.CloseHandle(entry->handle).failed()) return;
  const RunError error = CallError(run_time_, Call::kClose, entry->is_character_device());
  // A refused close is asked once more; what DOS answers then changes nothing.
  static_cast<void>(dos.CloseHandle(entry->handle));
  RaiseError(run_time_, error);
}

void FileTable::CloseFiles(std::span<const int16_t> file_numbers) {
  if (file_numbers.empty()) {
    CloseAllFiles();
    return;
  }
  for (int16_t file_number : file_numbers) {
    if (FileEntry* entry = FindOpenFile(file_number)) Close(*entry);
  }
  current_file_ = nullptr;
}

void FileTable::CloseAllFiles() {
  while (first_) Close(*first_);
  current_file_ = nullptr;
}

}  // namespace veldrim
