// Writes a position list for the benchmarks, and the same positions as raw offsets for the floor
// program, so that both patch exactly the same bytes.
//
//   generate_list RECORDS TARGET_SIZE random|sequential LIST_FILE OFFSETS_FILE [SEED]
//
// LIST_FILE gets one record per line, "position,0" and CR LF, positions counted from 1.
// OFFSETS_FILE gets each position less 1 as a 32-bit unsigned integer in the machine's byte order.
// Random positions are uniform over 1 to TARGET_SIZE from a fixed seed, so every run of the
// generator gives the same list; sequential positions run 1, 2, 3, ... and wrap at TARGET_SIZE.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint64_t kDefaultSeed = 20240101;
constexpr uint64_t kLargestPosition = 2147483647;
// Records are written out in chunks of this many, so a list of any length needs little memory.
constexpr size_t kChunkRecords = 65536;

bool ParseUnsigned(const char* text, uint64_t& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

int Usage() {
  std::fprintf(stderr,
               "usage: generate_list RECORDS TARGET_SIZE random|sequential LIST_FILE "
               "OFFSETS_FILE [SEED]\n");
  return 2;
}

// "12345,0\r\n" for position 12345.
void AppendRecord(std::string& list, uint64_t position) {
  char digits[24];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + position % 10);
    position /= 10;
  } while (position != 0);
  while (length > 0) list.push_back(digits[--length]);
  list.append(",0\r\n");
}

bool WriteAll(std::FILE* file, const void* data, size_t size) {
  return std::fwrite(data, 1, size, file) == size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) return Usage();
  uint64_t records = 0;
  uint64_t target_size = 0;
  uint64_t seed = kDefaultSeed;
  if (!ParseUnsigned(argv[1], records) || !ParseUnsigned(argv[2], target_size)) return Usage();
  if (argc == 7 && !ParseUnsigned(argv[6], seed)) return Usage();
  const std::string_view order = argv[3];
  if (order != "random" && order != "sequential") return Usage();
  if (target_size == 0 || target_size > kLargestPosition) {
    std::fprintf(stderr, "generate_list: TARGET_SIZE must be 1 to %llu\n",
                 static_cast<unsigned long long>(kLargestPosition));
    return 2;
  }

  std::FILE* list_file = std::fopen(argv[4], "wb");
  std::FILE* offsets_file = std::fopen(argv[5], "wb");
  if (list_file == nullptr || offsets_file == nullptr) {
    std::perror("generate_list");
    return 1;
  }

  // mt19937_64's output is fixed by the standard; the reduction to a range is done here, since the
  // standard distributions differ between libraries.
  std::mt19937_64 generator(seed);
  const bool random = order == "random";
  std::string list;
  std::vector<uint32_t> offsets;
  list.reserve(kChunkRecords * 14);
  offsets.reserve(kChunkRecords);
  for (uint64_t written = 0; written < records;) {
    list.clear();
    offsets.clear();
    for (size_t in_chunk = 0; in_chunk < kChunkRecords && written < records;
         ++in_chunk, ++written) {
      const uint64_t offset =
          random ? static_cast<uint64_t>(
                       (static_cast<unsigned __int128>(generator()) * target_size) >> 64)
                 : written % target_size;
      AppendRecord(list, offset + 1);
      offsets.push_back(static_cast<uint32_t>(offset));
    }
    if (!WriteAll(list_file, list.data(), list.size()) ||
        !WriteAll(offsets_file, offsets.data(), offsets.size() * sizeof(uint32_t))) {
      std::perror("generate_list");
      return 1;
    }
  }
  if (std::fclose(list_file) != 0 || std::fclose(offsets_file) != 0) {
    std::perror("generate_list");
    return 1;
  }
  return 0;
}
