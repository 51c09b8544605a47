// The floor of the patch run: the same marks on the same target, with nothing but the writes.
//
//   floor OFFSETS_FILE TARGET_FILE
//
// OFFSETS_FILE holds 0-based offsets as 32-bit unsigned integers in the machine's byte order, as
// generate_list writes them. They are all read before the first write, so what remains is what no
// patch program can avoid: one pwrite of the byte 04h per offset, in file order, on a target
// opened write-only and never truncated, as the patch run opens it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool ReadOffsets(const char* path, std::vector<uint32_t>& offsets) {
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status;
  if (fstat(descriptor, &status) != 0 || status.st_size % sizeof(uint32_t) != 0) {
    close(descriptor);
    errno = EINVAL;
    return false;
  }
  offsets.resize(static_cast<size_t>(status.st_size) / sizeof(uint32_t));
  auto* bytes = reinterpret_cast<char*>(offsets.data());
  size_t remaining = static_cast<size_t>(status.st_size);
  while (remaining > 0) {
    const ssize_t count = read(descriptor, bytes, remaining);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      close(descriptor);
      if (count == 0) errno = EIO;
      return false;
    }
    bytes += count;
    remaining -= static_cast<size_t>(count);
  }
  close(descriptor);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor OFFSETS_FILE TARGET_FILE\n");
    return 2;
  }
  std::vector<uint32_t> offsets;
  if (!ReadOffsets(argv[1], offsets)) {
    std::fprintf(stderr, "floor: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const int target = open(argv[2], O_WRONLY | O_CLOEXEC);
  if (target < 0) {
    std::fprintf(stderr, "floor: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  static constexpr uint8_t kMark = 0x04;
  for (const uint32_t offset : offsets) {
    ssize_t written;
    do {
      written = pwrite(target, &kMark, 1, static_cast<off_t>(offset));
    } while (written < 0 && errno == EINTR);
    if (written != 1) {
      std::fprintf(stderr, "floor: %s: %s\n", argv[2],
                   written < 0 ? std::strerror(errno) : "nothing written");
      return 1;
    }
  }
  if (close(target) != 0) {
    std::fprintf(stderr, "floor: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
