#include "hosts/command_line/wad_directory.h"

#include <array>
#include <string_view>

namespace veldrim {
namespace {

constexpr size_t kNameSize = 8;

uint32_t Little32(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The name up to its first NUL, its other bytes outside printable ASCII as \xNN, so that a name
// never breaks a line or a column.
std::string NameOf(std::span<const uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string name;
  for (const uint8_t byte : bytes) {
    if (byte == 0) break;
    if (byte > ' ' && byte < 0x7F && byte != '\\') {
      name += static_cast<char>(byte);
    } else {
      name += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
    }
  }
  return name;
}

bool StartsWith(std::span<const uint8_t> bytes, std::string_view text) {
  for (size_t index = 0; index < text.size(); ++index) {
    if (bytes[index] != static_cast<uint8_t>(text[index])) return false;
  }
  return true;
}

bool IsDigit(char character) { return character >= '0' && character <= '9'; }

// MAP01 and E1M1: the markers that the lumps of a map follow.
bool IsMapMarker(std::string_view name) {
  if (name.size() == 5 && name.starts_with("MAP")) return IsDigit(name[3]) && IsDigit(name[4]);
  return name.size() == 4 && name[0] == 'E' && IsDigit(name[1]) && name[2] == 'M' &&
         IsDigit(name[3]);
}

// The lumps that a map is made of, in the formats that engines read.
bool IsMapLump(std::string_view name) {
  constexpr std::array<std::string_view, 16> kMapLumps = {
      "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",    "SSECTORS", "NODES",    "SECTORS",
      "REJECT", "BLOCKMAP", "BEHAVIOR", "SCRIPTS",  "TEXTMAP", "ZNODES",   "DIALOGUE", "ENDMAP"};
  for (const std::string_view lump : kMapLumps) {
    if (name == lump) return true;
  }
  return false;
}

}  // namespace

std::optional<WadDirectory> WadDirectory::Read(uint64_t length, const ReadBytes& read) {
  std::array<uint8_t, kHeaderSize> header{};
  if (length < kHeaderSize || !read(0, header)) return std::nullopt;
  if (!StartsWith(header, "IWAD") && !StartsWith(header, "PWAD")) return std::nullopt;
  const uint64_t count = Little32(std::span(header).subspan(4, 4));
  const uint64_t offset = Little32(std::span(header).subspan(8, 4));
  // A directory of lumps that overlaps the header, or runs past the end, does not hold up.
  if (count > 0 && offset < kHeaderSize) return std::nullopt;
  if (offset > length || count > (length - offset) / kEntrySize) return std::nullopt;

  std::vector<uint8_t> entries(count * kEntrySize);
  if (count > 0 && !read(offset, entries)) return std::nullopt;
  WadDirectory directory;
  directory.directory_offset_ = offset;
  directory.lumps_.reserve(count);
  std::string map;
  for (size_t index = 0; index < count; ++index) {
    const std::span<const uint8_t> entry =
        std::span(entries).subspan(index * kEntrySize, kEntrySize);
    Lump lump{Little32(entry.subspan(0, 4)), Little32(entry.subspan(4, 4)),
              NameOf(entry.subspan(8, kNameSize))};
    if (static_cast<uint64_t>(lump.offset) + lump.size > length) return std::nullopt;
    if (IsMapMarker(lump.name)) {
      map = lump.name;
    } else if (!map.empty() && IsMapLump(lump.name)) {
      lump.name = map + "/" + lump.name;
    } else {
      map.clear();
    }
    directory.lumps_.push_back(std::move(lump));
  }
  return directory;
}

}  // namespace veldrim
