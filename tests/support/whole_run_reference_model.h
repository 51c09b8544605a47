#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/error_locations.h"
#include "input/convert_numeric_field.h"
#include "runtime/run_time.h"
#include "support/expected_messages.h"
#include "support/program_harness.h"

// A reference model of a whole run over a position list, written from the list's rules apart
// from the reader, and the comparison of a run with it: shared by the fault sweep, the whole-run
// fuzzer and the tests of that fuzzer's findings.
namespace veldrim::testing {

// What a whole run over a position list does, by the rules of the list's syntax: the records it
// writes and the error that stops it.
struct ReferenceOutcome {
  std::vector<int32_t> positions_written;  // in list order
  uint16_t error = 0;                      // 0: the run ends normally
  Step step = Step::kEndRun;               // the step that raises `error`
};

// Cuts a position list into fields. It works on the whole text at once, where the reader works
// through 512-byte blocks and a one-byte give-back, so the two disagree wherever a block
// boundary or the end of the data is mishandled.
class ReferenceScanner {
 public:
  // Nothing from the first 1Ah on is data.
  explicit ReferenceScanner(std::string_view list) : data_(list.substr(0, list.find('\x1A'))) {}

  bool AtEnd() const { return next_ == data_.size(); }

  // The next field's stored bytes; nullopt when the data end before the field starts.
  std::optional<std::string> Field() {
    int byte;
    do {
      byte = Read();
    } while (byte == ' ');
    if (byte == kEnd) return std::nullopt;
    std::string text;
    for (;;) {
      if (byte == kEnd) return text;
      if (byte == ' ') {
        SkipSeparatorAfterSpace();
        return text;
      }
      if (byte == '\r') {
        SkipLineFeed();
        return text;
      }
      if (byte == ',') return text;
      if (byte == '\n') {
        // Line feeds stay in the field; a carriage return right after them is dropped.
        while (byte == '\n') {
          text += '\n';
          byte = Read();
        }
        if (byte == '\r') byte = Read();
        continue;
      }
      if (byte != '\0') text += static_cast<char>(byte);
      byte = Read();
    }
  }

 private:
  static constexpr int kEnd = -1;

  int Read() { return next_ < data_.size() ? static_cast<unsigned char>(data_[next_++]) : kEnd; }

  void SkipSeparatorAfterSpace() {
    int byte;
    do {
      byte = Read();
    } while (byte == ' ');
    if (byte == '\r') {
      SkipLineFeed();
    } else if (byte != ',' && byte != kEnd) {
      --next_;
    }
  }

  void SkipLineFeed() {
    const int byte = Read();
    if (byte != '\n' && byte != kEnd) --next_;
  }

  std::string_view data_;
  size_t next_ = 0;
};

// The whole run over `list`: records are read until the end of the data, each field converted by
// ConvertNumericField; a write at an offset of `disk_size` or more takes no byte, as on a full
// disk.
inline ReferenceOutcome ModelRun(std::string_view list, uint32_t disk_size) {
  ReferenceOutcome outcome;
  ReferenceScanner scanner(list);
  const auto fail = [&](uint16_t error, Step step) {
    outcome.error = error;
    outcome.step = step;
    return outcome;
  };
  // One field converted to its target; the error that it raises, or 0.
  const auto read_item = [&](NumericTarget target, int32_t& value) -> uint16_t {
    const std::optional<std::string> text = scanner.Field();
    if (!text) return 62;
    // The field must fit in the string space as a whole.
    if (text->size() > kStringSpaceSize) return 14;
    const ConversionResult result = ConvertNumericField(*text, target);
    value = result.value;
    return CodeOf(result.error);
  };
  while (!scanner.AtEnd()) {
    int32_t position = 0;
    int32_t second_value = 0;
    if (const uint16_t error = read_item(NumericTarget::kLong, position)) {
      return fail(error, Step::kReadPosition);
    }
    if (const uint16_t error = read_item(NumericTarget::kInteger, second_value)) {
      return fail(error, Step::kReadSecondValue);
    }
    if (position <= 0) return fail(63, Step::kWriteAt);
    if (static_cast<uint32_t>(position - 1) >= disk_size) return fail(61, Step::kWriteAt);
    outcome.positions_written.push_back(position);
  }
  return outcome;
}

// The target after marks at `positions`, in order: a gap before a mark beyond the end reads as
// zeros, as the simulated disk leaves it.
inline std::string ApplyMarks(std::string bytes, std::span<const int32_t> positions) {
  for (int32_t position : positions) {
    const size_t offset = static_cast<size_t>(position - 1);
    if (bytes.size() <= offset) bytes.resize(offset + 1, '\0');
    bytes[offset] = '\x04';
  }
  return bytes;
}

// The errors that reading, converting and writing raise.
inline bool IsRecordLoopError(uint16_t error) {
  for (uint16_t loop_error : {6, 13, 14, 61, 62, 63}) {
    if (error == loop_error) return true;
  }
  return false;
}

// Runs the whole program on the simulated platform with `list` as "white.dat" and `target` as an
// existing "doom.wad", and compares the run with `expected`, the model's outcome for that list.
// Returns what differs first; empty when the run agrees in everything checked.
inline std::string CompareRunWithModel(std::string_view list, std::string_view target,
                                       const ReferenceOutcome& expected) {
  SimulatedDos dos;
  FaultStagingDos platform(dos);
  dos.SetStandardOutput(HandleKind::kFile);
  dos.AddFile(kPositionListPath, std::string(list));
  dos.AddFile(kTargetPath, std::string(target));
  const uint8_t exit_code = RunWholeProgram(platform);

  const uint16_t error = expected.error;
  if (error != 0 && !IsRecordLoopError(error)) return "the model ended with another error";
  if (exit_code != error) {
    return "exit code " + std::to_string(exit_code) + " where the list gives error " +
           std::to_string(error);
  }
  const std::string report =
      error == 0 ? "" : Report(ExpectedErrorText(error).value_or(""), expected.step);
  if (dos.console_output() != report) {
    return "the console holds \"" + dos.console_output() + "\" instead of \"" + report + "\"";
  }
  if (dos.FileContents(kTargetPath) !=
      ApplyMarks(std::string(target), expected.positions_written)) {
    return "the target does not hold exactly the marks of the records read before the end";
  }
  if (dos.FileContents(kPositionListPath) != list) return "the list changed";
  if (!dos.OpenHandles().empty()) return "a handle is left open";
  // One positioning and one write per mark, and one more of each for a write that met the full
  // disk.
  const int attempts = static_cast<int>(expected.positions_written.size()) + (error == 61 ? 1 : 0);
  if (platform.CallCount(Service::kWriteHandle) != attempts ||
      platform.CallCount(Service::kMoveFilePointer) != attempts) {
    return "not one positioning and one write per record";
  }
  // One read per 512-byte block at most, and the read that finds the end.
  if (platform.CallCount(Service::kReadHandle) > static_cast<int>(list.size() / 512) + 2) {
    return "the list is read more than once per block";
  }
  return "";
}

}  // namespace veldrim::testing
