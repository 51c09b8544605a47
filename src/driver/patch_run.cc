#include "driver/patch_run.h"

#include <array>
#include <cstddef>
#include <span>

#include "driver/error_locations.h"
#include "runtime/error_numbers.h"
#include "runtime/raise_error.h"
#include "runtime/run_observer.h"
#include "runtime/terminate_run.h"

namespace veldrim {
namespace {

constexpr int16_t kTargetFile = 1;
constexpr int16_t kPositionList = 2;
constexpr ModeWord kSequentialInputMode{0x0001};
constexpr ModeWord kBinaryWriteMode{0x0220};
constexpr int16_t kMarkByte = 4;
// More than a 512-byte buffer holds records of positions of six digits or more.
constexpr size_t kMarksAtOnce = 64;

// A one-byte string made from a character code.
std::array<uint8_t, 1> MakeOneByteString(RunTime& run_time, int16_t code) {
  if (code < 0 || code > 255) RaiseError(run_time, RunError::kIllegalFunctionCall);
  return {static_cast<uint8_t>(code)};
}

// Before the first record: where the list is a disk file of which nothing has been read and no
// listener must be told each mark, the platform may mark the list's plain records in one pass of
// its own. The run then goes on from the record where the pass stopped, as record by record it
// would have from there. A platform that does not serve the pass has done nothing.
[[maybe_unused]] void MarkPlainRecordsInOnePass(Program& program, uint8_t byte) {
  RunTime& run_time = program.run_time;
  const FileEntry& list = *program.files.FindOpenFile(kPositionList);
  if (list.is_character_device() || !program.reader.NothingRead(kPositionList)) return;
  RunObserver* const observer = FactListener(run_time);
  if (observer != nullptr && (observer->WantsEachMark() || observer->WantsFieldTexts())) return;
  FileEntry& target = *program.files.FindOpenFile(kTargetFile);
  // The pass writes marks: a failure that the host cannot leave to the record-by-record way (a
  // bus error in the mapped target) is that of writing a mark.
  EnterStep(run_time, Step::kWriteAt);
  const DosResult<PlainMarks> marked =
      run_time.dos.MarkPlainRecords(list.handle, target.handle, byte);
  // The host that serves the pass falls back to the record-by-record way itself, so nothing but
  // "not served" comes back as a failure.
  if (marked.failed() || marked.value.records == 0) return;
  program.reader.ResumeAfterPlainRecords(marked.value.records);
  // As the 42h and 40h of the last mark would leave it.
  target.current_position = static_cast<int32_t>(marked.value.last_offset + 1);
  if (observer != nullptr) {
    observer->PlainRecordsMarked(marked.value.records,
                                 static_cast<int32_t>(marked.value.last_offset + 1));
  }
}

}  // namespace

void PatchRun(Program& program) {
  RunTime& run_time = program.run_time;
  FileTable& files = program.files;
  PositionListReader& reader = program.reader;

  EnterStep(run_time, Step::kOpenPositionList);
  files.OpenFile("white.dat", kPositionList, kNoRecordLength, kSequentialInputMode);
  if (RunObserver* const observer = FactListener(run_time)) {
    const FileEntry& list = *files.FindOpenFile(kPositionList);
    observer->ListOpened(list.handle, list.is_character_device());
    if (observer->WantsFieldTexts()) reader.TellFieldTexts();
  }
  EnterStep(run_time, Step::kOpenTarget);
  files.OpenFile("doom.wad", kTargetFile, kNoRecordLength, kBinaryWriteMode);
  if (RunObserver* const observer = FactListener(run_time)) {
    const FileEntry& target = *files.FindOpenFile(kTargetFile);
    observer->TargetOpened(target.handle, (target.flags & kFlagCreated) != 0,
                           target.is_character_device());
  }
  EnterStep(run_time, Step::kMakeMarkString);
  const std::array<uint8_t, 1> mark_string = MakeOneByteString(run_time, kMarkByte);
#if !defined(VELDRIM_WITHOUT_WHOLE_LIST_PASS)
  MarkPlainRecordsInOnePass(program, mark_string[0]);
#endif

  int32_t position = 0;
  int16_t second_value = 0;
  std::array<uint32_t, kMarksAtOnce> offsets;
  for (;;) {
    // The records that lie whole in the list's buffer are read without a DOS call and fail in no
    // way, so their marks go to DOS together, before whatever comes next: the same calls in the
    // same order as record by record.
    const size_t marks = reader.TakePlainRecords(kPositionList, offsets);
    if (marks != 0) {
      EnterStep(run_time, Step::kWriteAt);
      program.writer.WriteMarks(kTargetFile, std::span(offsets.data(), marks), mark_string);
    }
    // Then the next record, whatever it holds, by the five calls.
    EnterStep(run_time, Step::kAtEndOfFile);
    if (reader.AtEndOfFile(kPositionList) != 0) break;
    EnterStep(run_time, Step::kBeginItemInput);
    reader.BeginItemInput(kPositionList);
    const uint32_t line = reader.line();
    EnterStep(run_time, Step::kReadPosition);
    reader.ReadLongItem(position);
    EnterStep(run_time, Step::kReadSecondValue);
    reader.ReadIntegerItem(second_value);
    EnterStep(run_time, Step::kEndItemInput);
    reader.EndItemInput();
    if (RunObserver* const observer = FactListener(run_time)) {
      observer->RecordRead({reader.record(), line, position, second_value});
    }
    EnterStep(run_time, Step::kWriteAt);
    program.writer.WriteAt(kTargetFile, position, mark_string);
  }

  EnterStep(run_time, Step::kCloseTarget);
  const int16_t target[] = {kTargetFile};
  files.CloseFiles(target);
  EnterStep(run_time, Step::kClosePositionList);
  const int16_t position_list[] = {kPositionList};
  files.CloseFiles(position_list);
  EnterStep(run_time, Step::kEndRun);
  EndRun(run_time);
}

}  // namespace veldrim
