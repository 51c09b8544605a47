#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace veldrim {

// Serves the small reads of a file read from start to end out of large host reads, so that a
// list read 512 bytes at a time costs one system call per block instead of one per read; a read of
// half a block or more takes what the block does not hold by a host read of its own. A host
// read that fails is the failure of the read that needs its bytes, and of no earlier one: the
// bytes that arrived before it are served first.
class ReadAhead {
 public:
  static constexpr size_t kBlockSize = size_t{64} * 1024;

  // What one read gets: `count` bytes, or (`error_number` not 0) the host's errno and no bytes.
  struct Served {
    size_t count = 0;
    int error_number = 0;
  };

  // Not zeroed: every byte served was written by a host read first.
  ReadAhead() : block_(std::make_unique_for_overwrite<uint8_t[]>(kBlockSize)) {}

  // Fills `destination` as far as the data goes. `host_read(block)` is one host read into
  // `block`: the count read, 0 at the end of the data, or -1 with errno set.
  template <typename HostRead>
  Served Serve(std::span<uint8_t> destination, HostRead&& host_read) {
    if (next_ == end_ && pending_error_ != 0) {
      const int error_number = pending_error_;
      pending_error_ = 0;
      return Served{0, error_number};
    }
    size_t served = 0;
    while (served < destination.size()) {
      if (next_ == end_) {
        // What is left of a large read goes straight to it: as few host reads, and no copy.
        const bool straight = destination.size() - served >= kBlockSize / 2;
        const std::span<uint8_t> into =
            straight ? destination.subspan(served) : std::span<uint8_t>(block_.get(), kBlockSize);
        ssize_t count;
        do {
          count = host_read(into);
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
          if (served == 0) return Served{0, errno};
          pending_error_ = errno;
          break;
        }
        if (count == 0) break;
        if (straight) {
          served += static_cast<size_t>(count);
          continue;
        }
        next_ = 0;
        end_ = static_cast<size_t>(count);
      }
      const size_t taken = std::min(end_ - next_, destination.size() - served);
      std::memcpy(destination.data() + served, block_.get() + next_, taken);
      next_ += taken;
      served += taken;
    }
    return Served{served, 0};
  }

  // Whether a read has left bytes, or a failure, for the next one.
  bool Holds() const { return next_ != end_ || pending_error_ != 0; }

 private:
  std::unique_ptr<uint8_t[]> block_;
  size_t next_ = 0;  // the first byte of the block not yet served
  size_t end_ = 0;   // the end of what the last host read gave
  // The errno of a host read that failed after part of a read was served: the next read's.
  int pending_error_ = 0;
};

}  // namespace veldrim
