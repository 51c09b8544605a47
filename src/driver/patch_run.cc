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
