#include "hosts/command_line/line_feed_list_dos.h"

#include <algorithm>
#include <cstring>

#include "hosts/hosted/named_files.h"

namespace veldrim {
namespace {

constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kLineFeed = '\n';

}  // namespace

DosResult<uint16_t> LineFeedListDos::OpenHandle(std::string_view path, uint8_t access) {
  const DosResult<uint16_t> opened = target().OpenHandle(path, access);
  if (!opened.failed() && path == kListDosPath) {
    list_ = opened.value;
    next_ = 0;
    end_ = 0;
    after_carriage_return_ = false;
  }
  return opened;
}

DosResult<> LineFeedListDos::CloseHandle(uint16_t handle) {
  if (handle == list_) list_.reset();
  return target().CloseHandle(handle);
}

DosResult<uint16_t> LineFeedListDos::ReadHandle(uint16_t handle, std::span<uint8_t> buffer) {
  if (handle != list_) return target().ReadHandle(handle, buffer);
  size_t served = 0;
  while (served < buffer.size()) {
    if (next_ == end_) {
      if (served > 0) break;
      if (block_.size() < buffer.size()) block_.resize(buffer.size());
      const DosResult<uint16_t> read =
          target().ReadHandle(handle, std::span(block_.data(), buffer.size()));
      if (read.failed() || read.value == 0) return read;
      next_ = 0;
      end_ = read.value;
    }
    // The bytes before the next line feed go as they came, in one copy.
    const uint8_t* const start = block_.data() + next_;
    const size_t available = std::min(end_ - next_, buffer.size() - served);
    const auto* const line_feed = static_cast<const uint8_t*>(memchr(start, kLineFeed, available));
    const size_t run = line_feed == nullptr ? available : static_cast<size_t>(line_feed - start);
    if (run > 0) {
      memcpy(buffer.data() + served, start, run);
      served += run;
      next_ += run;
      after_carriage_return_ = start[run - 1] == kCarriageReturn;
      continue;
    }
    // The line feed stays where it is: after the carriage return it is served as it came.
    if (!after_carriage_return_) {
      buffer[served++] = kCarriageReturn;
      after_carriage_return_ = true;
      continue;
    }
    buffer[served++] = kLineFeed;
    ++next_;
    after_carriage_return_ = false;
  }
  return DosResult<uint16_t>::Success(static_cast<uint16_t>(served));
}

}  // namespace veldrim
