// The ideal program for the benchmark's workloads: the same marks as the patch run with nothing
// but the work itself, to show how far the real program is from what the job can cost.
//
//   ideal [LIST_FILE [TARGET_FILE]]     (default: white.dat and doom.wad)
//
// It reads the whole list in one read, parses its "position,value" CR LF records (only the plain
// decimal form that generate_list writes) into an array of offsets with a scalar loop, maps the
// target, populates the pages that get marks, one call for each run of adjacent such pages,
// stores 04h at every offset in list order and unmaps. Like the patch run it creates a missing
// target and grows it only for a position past its end. Anything it cannot do or parse ends it
// with exit code 1, without a word: it is measured, not used.

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kPageSize = 4096, kMark = 0x04 };
static const uint64_t kLargestPosition = 2147483647;

// The whole file, with a 0 byte after it that stops every scan at the end.
static char* ReadAll(const char* path, size_t* size) {
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0) return NULL;
  char* bytes = malloc((size_t)status.st_size + 1);
  if (bytes == NULL) return NULL;
  size_t have = 0;
  // One read takes the whole list; only a list past the kernel's limit of one read needs more.
  while (have < (size_t)status.st_size) {
    const ssize_t count = read(descriptor, bytes + have, (size_t)status.st_size - have);
    if (count <= 0) return NULL;
    have += (size_t)count;
  }
  close(descriptor);
  bytes[have] = '\0';
  *size = have;
  return bytes;
}

// The 0-based offsets of the records in `list`, in list order, and the highest of them.
static uint32_t* Parse(const char* list, size_t size, size_t* count, uint64_t* highest) {
  // The shortest record, "1,0" CR LF, is 5 bytes; pages of the array that no record reaches are
  // never touched.
  uint32_t* offsets = malloc((size / 5 + 1) * sizeof *offsets);
  if (offsets == NULL) return NULL;
  const char* next = list;
  const char* const end = list + size;
  size_t records = 0;
  uint64_t top = 0;
  while (next < end) {
    const char* const digits = next;
    uint64_t position = 0;
    while ((unsigned char)(*next - '0') < 10) position = position * 10 + (uint64_t)(*next++ - '0');
    // Ten digits cannot overflow; more, or none, is no position of a list.
    if (next == digits || next - digits > 10 || position == 0 || position > kLargestPosition ||
        *next != ',') {
      return NULL;
    }
    const char* const value = ++next;
    while ((unsigned char)(*next - '0') < 10) ++next;
    if (next == value || next[0] != '\r' || next[1] != '\n') return NULL;
    next += 2;
    offsets[records++] = (uint32_t)(position - 1);
    if (position - 1 > top) top = position - 1;
  }
  *count = records;
  *highest = top;
  return offsets;
}

// Populates the pages of `base` whose bits are set in `pages`, one call per run of set bits.
static int PopulateRuns(char* base, const uint64_t* pages, size_t page_count) {
  const size_t words = (page_count + 63) / 64;
  size_t page = 0;
  for (;;) {
    size_t word = page / 64;
    if (word >= words) return 0;
    uint64_t bits = pages[word] & (~UINT64_C(0) << (page % 64));
    while (bits == 0) {
      if (++word == words) return 0;
      bits = pages[word];
    }
    const size_t first = word * 64 + (size_t)__builtin_ctzll(bits);
    // The bits past the last page are clear, so the run ends by the last page at the latest.
    word = first / 64;
    bits = ~pages[word] & (~UINT64_C(0) << (first % 64));
    while (bits == 0 && ++word < words) bits = ~pages[word];
    page = word == words ? page_count : word * 64 + (size_t)__builtin_ctzll(bits);
    if (madvise(base + first * kPageSize, (page - first) * kPageSize, MADV_POPULATE_WRITE) != 0) {
      return -1;
    }
  }
}

int main(int argc, char** argv) {
  if (argc > 3) return 1;
  const char* const list_path = argc > 1 ? argv[1] : "white.dat";
  const char* const target_path = argc > 2 ? argv[2] : "doom.wad";
  size_t list_size = 0;
  char* const list = ReadAll(list_path, &list_size);
  if (list == NULL) return 1;
  size_t count = 0;
  uint64_t highest = 0;
  uint32_t* const offsets = Parse(list, list_size, &count, &highest);
  if (offsets == NULL) return 1;
  free(list);

  const int target = open(target_path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  struct stat status;
  if (target < 0 || fstat(target, &status) != 0) return 1;
  if (count == 0) return close(target) == 0 ? 0 : 1;
  const size_t length = (size_t)highest + 1;
  if ((uint64_t)status.st_size < length && ftruncate(target, (off_t)length) != 0) return 1;
  char* const base = mmap(NULL, length, PROT_READ | PROT_WRITE, MAP_SHARED, target, 0);
  if (base == MAP_FAILED) return 1;

  // The pages that get marks, as a bitmap: the runs come out in page order, as sorting would
  // give them, for the cost of one pass over the offsets.
  const size_t page_count = (length + kPageSize - 1) / kPageSize;
  uint64_t* const pages = calloc((page_count + 63) / 64, sizeof *pages);
  if (pages == NULL) return 1;
  for (size_t index = 0; index < count; ++index) {
    const size_t page = offsets[index] / kPageSize;
    pages[page / 64] |= UINT64_C(1) << (page % 64);
  }
  if (PopulateRuns(base, pages, page_count) != 0) return 1;
  for (size_t index = 0; index < count; ++index) base[offsets[index]] = kMark;
  if (munmap(base, length) != 0 || close(target) != 0) return 1;
  return 0;
}
