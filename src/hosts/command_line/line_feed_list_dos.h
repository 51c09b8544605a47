#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/dos_services_wrapper.h"

namespace veldrim {

// Serves the list with a carriage return before every line feed that has none, so that a line
// feed alone ends a line as CR LF does and a list with Unix line ends reads as it was meant; the
// reader and its rules stay as they are. A wrapper of the platform: only the list, the file that
// the run opens by its qualified path, is changed.
// Each DOS read of it makes at most one read below, of the size asked for, and gives what that
// brings with the carriage returns put in (at most the size asked for, the rest in the next
// reads): a device still delivers what has come so far, and a count below the size asked for is
// not the end of the list.
class LineFeedListDos final : public DosServicesWrapper<LineFeedListDos> {
 public:
  using DosServicesWrapper::DosServicesWrapper;

  DosResult<uint16_t> OpenHandle(std::string_view path, uint8_t access) override;
  DosResult<> CloseHandle(uint16_t handle) override;
  DosResult<uint16_t> ReadHandle(uint16_t handle, std::span<uint8_t> buffer) override;
  // Not served: a pass below would read the list without the carriage returns put in.
  DosResult<PlainMarks> MarkPlainRecords(uint16_t /*list*/, uint16_t /*target*/,
                                         uint8_t /*byte*/) override {
    return DosResult<PlainMarks>::Failure(DosError::kInvalidFunction);
  }

 private:
  std::optional<uint16_t> list_;
  // The last read below, served from `next_` up to `end_`.
  std::vector<uint8_t> block_;
  size_t next_ = 0;
  size_t end_ = 0;
  // The last byte served was a carriage return, read or put in.
  bool after_carriage_return_ = false;
};

}  // namespace veldrim
