#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace veldrim {

// File modes: the low byte of a mode word.
inline constexpr uint8_t kModeSequentialInput = 0x01;
inline constexpr uint8_t kModeSequentialOutput = 0x02;
inline constexpr uint8_t kModeRandom = 0x04;
inline constexpr uint8_t kModeAppend = 0x08;
inline constexpr uint8_t kModeBinary = 0x20;

// Bits of FileEntry::flags.
inline constexpr uint8_t kFlagConsoleInput = 0x01;
inline constexpr uint8_t kFlagConsoleOutput = 0x02;
inline constexpr uint8_t kFlagDataMayFollow = 0x04;
inline constexpr uint8_t kFlagCreated = 0x08;  // the open created the file, which was missing
inline constexpr uint8_t kFlagCharacterDevice = 0x80;

// The bytes of a file's buffer beyond its record length: the 0 after the data, and room for the
// reader to take eight bytes at once from any byte before it.
inline constexpr uint16_t kBufferSlack = 8;

// The absolute upper-case DOS path of a file: at most 128 characters and a terminating zero.
struct QualifiedPath {
  static constexpr uint8_t kCapacity = 128;
  char text[kCapacity + 1] = {};
  uint8_t length = 0;

  std::string_view view() const { return {text, length}; }
};

// One open file. Every field is zero when the entry is made.
struct FileEntry {
  uint8_t file_number = 0;
  uint8_t mode = 0;
  uint16_t handle = 0;
  uint8_t flags = 0;
  uint16_t record_length = 0;
  int32_t current_position = 0;  // random and binary files: offset of the next transfer
  uint16_t buffer_fill = 0;      // input files: valid bytes in the buffer
  uint16_t buffer_index = 0;     // input files: the next byte to deliver
  // record_length bytes and kBufferSlack more. In an input file the byte at buffer_fill is kept
  // 0, which ends every scan of the buffer's bytes without a bound check at each byte.
  std::unique_ptr<uint8_t[]> buffer;
  QualifiedPath qualified_path;

  std::unique_ptr<FileEntry> next;  // the table's order of opening

  bool is_character_device() const { return (flags & kFlagCharacterDevice) != 0; }
};

}  // namespace veldrim
