/*
 * Classifies the command tail as nothing, a usage request or a refusal in one pass that trims
 * blanks at both ends.
 */
#include "hosts/dos/command_tail.h"

namespace veldrim {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;

bool IsBlank(uint8_t character) { return character == ' ' || character == '\t'; }

}  // namespace

CommandTailRequest ReadCommandTail(std::span<const uint8_t, kCommandTailFieldSize> field) {
  const std::span<const uint8_t> room = field.subspan<1>();
  const size_t count = field[0] < room.size() ? field[0] : room.size();
  // The text without its leading and trailing blanks: from `first` to `end`.
  size_t first = 0;
  size_t end = 0;
  // `end` stays 0 until a non-blank is met, so it also marks an empty tail. For " /? ", `first` is
  // 1 and `end` is 3.
  for (size_t index = 0; index < count && room[index] != kCarriageReturn; ++index) {
    if (IsBlank(room[index])) continue;
    if (end == 0) first = index;
    end = index + 1;
  }
  if (end == 0) return CommandTailRequest::kRun;
  return end - first == 2 && room[first] == '/' && room[first + 1] == '?'
             ? CommandTailRequest::kUsage
             : CommandTailRequest::kRefuse;
}

}  // namespace veldrim
