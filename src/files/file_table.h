#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "files/file_entry.h"
#include "runtime/critical_error_handler.h"
#include "runtime/error_rules.h"
#include "runtime/run_time.h"

namespace veldrim {

// The 16-bit mode of an open: the file mode in the low byte; the access (low 4 bits) and DOS
// sharing bits (high 4 bits) in the high byte.
struct ModeWord {
  uint16_t value = 0;

  uint8_t file_mode() const { return static_cast<uint8_t>(value & 0xFF); }
  uint8_t access() const { return static_cast<uint8_t>((value >> 8) & 0x0F); }
  uint8_t sharing_bits() const { return static_cast<uint8_t>((value >> 8) & 0xF0); }
};

// The access of a mode word, which DOS's access codes (kAccessCodeRead, ...) do not number alike.
inline constexpr uint8_t kModeAccessNotGiven = 0;
inline constexpr uint8_t kModeAccessRead = 1;
inline constexpr uint8_t kModeAccessWrite = 2;
inline constexpr int16_t kNoRecordLength = -1;

// The open files, by file number; searched linearly, in the order of opening.
class FileTable final : public OpenFileCloser {
 public:
  // REQUIRES: the run time and the handler outlive the table.
  FileTable(RunTime& run_time, CriticalErrorHandler& critical_error_handler)
      : run_time_(run_time), critical_error_handler_(critical_error_handler) {}
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;
  ~FileTable();

  void OpenFile(std::string_view name, int16_t file_number, int16_t record_length, ModeWord mode);
  // Closes the listed files in list order; numbers that are not open are skipped; an empty list
  // closes every file.
  void CloseFiles(std::span<const int16_t> file_numbers);
  void CloseAllFiles() override;
  // Inline: every record looks its files up three times.
  FileEntry* FindOpenFile(int file_number) const {
    for (FileEntry* entry = first_.get(); entry != nullptr; entry = entry->next.get()) {
      if (entry->file_number == file_number) return entry;
    }
    return nullptr;
  }

  // Takes the entry out of the table, so that its file number is free again; its handle is about
  // to be closed, which the listener is told.
  // REQUIRES: the entry is in the table.
  std::unique_ptr<FileEntry> Release(FileEntry& entry);

  // The file from which items are read; none means the console.
  FileEntry* current_file() const { return current_file_; }
  // REQUIRES: the entry is in the table, or null for the console.
  void set_current_file(FileEntry* entry) { current_file_ = entry; }

 private:
  // Releases the entry, then closes its handle; a refusal raises after the release.
  // REQUIRES: the entry is in the table.
  void Close(FileEntry& entry);

  // The steps of OpenFile.
  void CheckOpenArguments(std::string_view name, int16_t file_number, int16_t record_length,
                          ModeWord mode, QualifiedPath& path);
  void RefuseSecondOutput(const QualifiedPath& path);
  // `was_created` is set where the file was missing and the create made it.
  uint16_t OpenOrCreate(const QualifiedPath& path, ModeWord mode, bool& was_created);
  void CloseCreatedHandle(uint16_t handle, OpenKind kind);
  FileEntry& AddEntry(int16_t file_number, uint8_t file_mode, uint16_t handle, uint16_t buffer_size,
                      const QualifiedPath& path);
  void SetUpCharacterDevice(FileEntry& entry);

  RunTime& run_time_;
  CriticalErrorHandler& critical_error_handler_;
  std::unique_ptr<FileEntry> first_;
  FileEntry* current_file_ = nullptr;
};

}  // namespace veldrim
