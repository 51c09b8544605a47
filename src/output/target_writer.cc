#include "output/target_writer.h"

#include "runtime/error_numbers.h"
#include "runtime/error_rules.h"
#include "runtime/raise_error.h"
#include "runtime/run_observer.h"

namespace veldrim {

void TargetWriter::WriteAt(int16_t file_number, int32_t position, std::span<const uint8_t> string) {
  if (position <= 0) RaiseError(run_time_, RunError::kBadRecordNumber);
  FileEntry& file = BinaryFile(file_number);
  if (string.empty()) return;
  const uint32_t offset = static_cast<uint32_t>(position - 1);
  WriteEach(file, std::span(&offset, 1), string);
}

void TargetWriter::WriteMarks(int16_t file_number, std::span<const uint32_t> offsets,
                              std::span<const uint8_t> string) {
  FileEntry& file = BinaryFile(file_number);
  if (string.empty() || offsets.empty()) return;
  if (file.is_character_device() || string.size() != 1) {
    WriteEach(file, offsets, string);
    return;
  }
  RunObserver* const observer = FactListener(run_time_);
  if (observer != nullptr) observer->MarksBegin(offsets);
  const MarksWritten done = run_time_.dos.WriteMarks(file.handle, offsets, string[0]);
  if (observer != nullptr) observer->MarksEnded(done);
  if (done.stop == MarksWritten::Stop::kNone) {
    file.current_position = static_cast<int32_t>(offsets.back() + 1);
    return;
  }
  file.current_position = static_cast<int32_t>(offsets[done.count]);
  RaiseStop(file, done.stop);
}

FileEntry& TargetWriter::BinaryFile(int16_t file_number) {
  FileEntry* const file = files_.FindOpenFile(file_number);
  if (file == nullptr) RaiseError(run_time_, RunError::kBadFileNameOrNumber);
  // Not reached by this program's run, which writes its mark string to its binary file only.
  // Kept, as a file number may name any open file; the call's tests stage this error.
  if (file->mode != kModeBinary) RaiseError(run_time_, RunError::kBadFileMode);
  return *file;
}

void TargetWriter::WriteEach(FileEntry& file, std::span<const uint32_t> offsets,
                             std::span<const uint8_t> string) {
  RunObserver* const observer = FactListener(run_time_);
  if (observer != nullptr) observer->MarksBegin(offsets);
  MarksWritten done;
  for (const uint32_t offset : offsets) {
    done.stop = Write(file, offset, string);
    if (done.stop != MarksWritten::Stop::kNone) break;
    ++done.count;
  }
  if (observer != nullptr) observer->MarksEnded(done);
  if (done.stop != MarksWritten::Stop::kNone) RaiseStop(file, done.stop);
}

MarksWritten::Stop TargetWriter::Write(FileEntry& file, uint32_t offset,
                                       std::span<const uint8_t> string) {
  DosServices& dos = run_time_.dos;
  file.current_position = static_cast<int32_t>(offset);
  if (!file.is_character_device() && dos.MoveFilePointer(file.handle, offset).failed()) {
    return MarksWritten::Stop::kMoveFailed;
  }
  const DosResult<uint16_t> written = dos.WriteHandle(file.handle, string);
  if (written.failed()) return MarksWritten::Stop::kWriteFailed;
  file.current_position = static_cast<int32_t>(offset + written.value);
  return written.value < string.size() ? MarksWritten::Stop::kShortWrite
                                       : MarksWritten::Stop::kNone;
}

void TargetWriter::RaiseStop(FileEntry& file, MarksWritten::Stop stop) {
  if (stop == MarksWritten::Stop::kShortWrite) RaiseShortWrite(file);
  const Call failed =
      stop == MarksWritten::Stop::kMoveFailed ? Call::kMoveFilePointer : Call::kWrite;
  RaiseError(run_time_, CallError(run_time_, failed, file.is_character_device()));
}

void TargetWriter::RaiseShortWrite(FileEntry& file) {
  const bool character_device = file.is_character_device();
  const std::unique_ptr<FileEntry> released = files_.Release(file);
  // The outcome of this close is not examined: the error is the missing bytes.
  static_cast<void>(run_time_.dos.CloseHandle(released->handle));
  RaiseError(run_time_, CallError(run_time_, Call::kShortWrite, character_device));
}

}  // namespace veldrim
