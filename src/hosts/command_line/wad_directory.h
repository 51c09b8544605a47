#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veldrim {

// The header and directory of a WAD file: "IWAD" or "PWAD", the count of lumps and the offset of
// the directory, whose entries give each lump's offset, size and 8-byte name. A map's lumps
// (THINGS, SIDEDEFS, ...) are named after the map's marker before them, "MAP01/SIDEDEFS" or
// "E1M1/THINGS", since every map has its own.
class WadDirectory {
 public:
  static constexpr uint64_t kHeaderSize = 12;
  static constexpr uint64_t kEntrySize = 16;

  struct Lump {
    uint32_t offset = 0;
    uint32_t size = 0;
    std::string name;  // printable: other bytes as \xNN
  };

  // Fills `bytes` from the file at `offset`; false where the host cannot read them all.
  using ReadBytes = std::function<bool(uint64_t offset, std::span<uint8_t> bytes)>;

  // The directory of the file `length` bytes long that `read` reads; none where it is not a WAD
  // file, or its header or a directory entry points outside the file, or a read fails.
  static std::optional<WadDirectory> Read(uint64_t length, const ReadBytes& read);

  uint64_t directory_offset() const { return directory_offset_; }
  uint64_t directory_size() const { return lumps_.size() * kEntrySize; }
  // In the directory's order: a lump's index there is its index here.
  const std::vector<Lump>& lumps() const { return lumps_; }

 private:
  uint64_t directory_offset_ = 0;
  std::vector<Lump> lumps_;
};

}  // namespace veldrim
