#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veldrim::testing {

// A WAD file made for a test: its lumps' data one after another from offset 12, then the
// directory, unless the test sets the header's fields or an entry's offset itself.
class MadeUpWad {
 public:
  struct Entry {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
  };

  explicit MadeUpWad(std::string_view kind = "PWAD") : kind_(kind) {}

  // A lump holding `data`, placed after the lumps before it; gives its offset.
  uint32_t Add(std::string_view name, std::string_view data) {
    const auto offset = static_cast<uint32_t>(12 + data_.size());
    data_ += data;
    entries_.push_back({std::string(name), offset, static_cast<uint32_t>(data.size())});
    return offset;
  }
  // An entry as given, its data wherever the test says.
  void AddEntry(std::string_view name, uint32_t offset, uint32_t size) {
    entries_.push_back({std::string(name), offset, size});
  }
  // The directory's offset as laid out: after every lump's data.
  uint32_t directory_offset() const { return static_cast<uint32_t>(12 + data_.size()); }

  // The file's bytes, with the header's count and offset as laid out unless given.
  std::string Bytes(int64_t count = -1, int64_t directory = -1) const {
    std::string bytes = kind_;
    Append32(bytes,
             count < 0 ? static_cast<uint32_t>(entries_.size()) : static_cast<uint32_t>(count));
    Append32(bytes, directory < 0 ? directory_offset() : static_cast<uint32_t>(directory));
    bytes += data_;
    for (const Entry& entry : entries_) {
      Append32(bytes, entry.offset);
      Append32(bytes, entry.size);
      std::string name = entry.name;
      name.resize(8, '\0');
      bytes += name;
    }
    return bytes;
  }

 private:
  static void Append32(std::string& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  }

  std::string kind_;
  std::string data_;
  std::vector<Entry> entries_;
};

}  // namespace veldrim::testing
