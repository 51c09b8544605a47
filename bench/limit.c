// The limit program: what the patch run can cost on this machine when the whole list is read
// before the first mark and the work is spread over threads. The figures of the one-pass path are
// set beside it.
//
//   limit [-t THREADS] [LIST_FILE [TARGET_FILE]]     (default: 1 thread, white.dat, doom.wad)
//
// The list is cut into one range of whole lines per thread. Each thread reads its range in 4 MiB
// pieces split at line ends and parses each piece into offsets: a vector scan finds the line
// feeds, then every line is checked whole against the plain form (digits, one comma or spaces
// between the two fields, spaces, CR LF; a position of 1 or more, a second value up to 32767) with
// the position converted by vector multiply-adds (AVX2 where the processor has it, a scalar loop
// else). A line with spaces takes the scalar check. When every thread has parsed, the pages that
// get marks are populated (MADV_POPULATE_WRITE, one call per run of such pages), each thread its
// own range of pages; then each thread stores 04h at its own offsets, fetching each line for
// writing some marks ahead. Over a large target the stores go by 2 MiB region (a counting sort of
// the thread's offsets first), which keeps the misses close together.
//
// It marks an existing target only and never grows it: a position past the end, a line that is not
// plain, or anything it cannot do ends it with exit code 1, without a word. It is measured, not
// used.

#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

enum {
  kPageSize = 4096,
  kMark = 0x04,
  kPiece = 4 << 20,
  // The longest line the range cutter looks for a line feed in; a plain line is far shorter.
  kLongestLine = 4096,
  // Loads of a line's first 32 bytes may run this far past the bytes read.
  kPadding = 64,
  kRegionShift = 21,
  kMaximumThreads = 256,
};
static const uint64_t kLargestPosition = 2147483647;
// Over targets at least this long the stores go by region.
static const uint64_t kBucketedTarget = (uint64_t)512 << 20;

struct Worker {
  pthread_t thread;
  unsigned index;
  uint64_t list_start, list_end;  // a range of whole lines
  uint32_t* offsets;
  size_t capacity, count;
  uint64_t* pages;  // the pages of the target this thread marks, a bit each
  int failed;
};

static int list_descriptor;
static char* target;
static uint64_t target_size;
static size_t page_count, page_words;
static unsigned thread_count;
static struct Worker workers[kMaximumThreads];
static pthread_barrier_t barrier;
static int use_vectors;

// One plain line [line, end) with its CR LF, spaces allowed: the offset of its position, or -1.
static int64_t ParseLineScalar(const unsigned char* line, const unsigned char* end) {
  const unsigned char* next = line;
  while (next < end && *next == ' ') ++next;
  const unsigned char* digits = next;
  uint64_t position = 0;
  while (next < end && (unsigned)(*next - '0') < 10 && next - digits < 11) {
    position = position * 10 + (uint64_t)(*next++ - '0');
  }
  if (next == digits || next - digits > 10 || position == 0 || position > kLargestPosition) {
    return -1;
  }
  const unsigned char* separator = next;
  while (next < end && *next == ' ') ++next;
  if (next < end && *next == ',') {
    ++next;
    while (next < end && *next == ' ') ++next;
  }
  if (next == separator) return -1;
  digits = next;
  uint32_t value = 0;
  while (next < end && (unsigned)(*next - '0') < 10 && next - digits < 6) {
    value = value * 10 + (uint32_t)(*next++ - '0');
  }
  if (next == digits || next - digits > 5 || value > 32767) return -1;
  while (next < end && *next == ' ') ++next;
  if (end - next != 2 || next[0] != '\r' || next[1] != '\n') return -1;
  return (int64_t)(position - 1);
}

// Parses the lines of [bytes, bytes + size) that end inside it into the worker's offsets; returns
// the bytes consumed (up to just past the last line feed), or -1 on a line that is not plain.
static int64_t ParseScalar(struct Worker* worker, const unsigned char* bytes, size_t size) {
  const unsigned char* line = bytes;
  const unsigned char* const end = bytes + size;
  for (;;) {
    const unsigned char* feed = memchr(line, '\n', (size_t)(end - line));
    if (feed == NULL) return line - bytes;
    const int64_t offset = ParseLineScalar(line, feed + 1);
    if (offset < 0 || (uint64_t)offset >= target_size) return -1;
    worker->offsets[worker->count++] = (uint32_t)offset;
    worker->pages[(uint64_t)offset / kPageSize / 64] |= UINT64_C(1)
                                                        << ((uint64_t)offset / kPageSize % 64);
    line = feed + 1;
  }
}

#if defined(__x86_64__)
// For n digits, the shuffle that puts them at the end of 16 lanes and zeros before them.
static unsigned char kAlign[17][16];

static void MakeAlign(void) {
  for (int digits = 0; digits <= 16; ++digits) {
    for (int lane = 0; lane < 16; ++lane) {
      const int source = lane - (16 - digits);
      kAlign[digits][lane] = source < 0 ? 0x80 : (unsigned char)source;
    }
  }
}

__attribute__((target("avx2,bmi,bmi2,popcnt"))) static int64_t ParseVector(
    struct Worker* worker, const unsigned char* bytes, size_t size) {
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i carriage = _mm256_set1_epi8('\r');
  const __m256i zero_digit = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  const __m128i tens = _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1);
  const __m128i hundreds = _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1);
  const __m128i ten_thousands = _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1);
  uint32_t* const offsets = worker->offsets;
  uint64_t* const pages = worker->pages;
  size_t count = worker->count;
  size_t line = 0;
  // Line feeds 32 bytes at a time; each line between two is then checked on its own, so the
  // lines' checks do not wait on one another.
  for (size_t block = 0; block < size; block += 32) {
    uint32_t feeds = (uint32_t)_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i*)(bytes + block)), feed));
    if (size - block < 32) feeds &= (UINT32_C(1) << (size - block)) - 1;
    while (feeds != 0) {
      const size_t end = block + (size_t)__builtin_ctz(feeds) + 1;  // just past the line feed
      feeds &= feeds - 1;
      const size_t length = end - line;
      const unsigned char* const start = bytes + line;
      const __m256i text = _mm256_loadu_si256((const __m256i*)start);
      const __m256i values = _mm256_sub_epi8(text, zero_digit);
      const uint32_t digits =
          (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(values, nine), values));
      const uint32_t commas = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(text, comma));
      const uint32_t carriages = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(text, carriage));
      // The top bit stops the count of leading digits; a line that long takes the scalar check.
      const unsigned position_digits = (unsigned)__builtin_ctz(~digits | UINT32_C(1) << 31);
      // "D,V" CR LF: every byte of the second field a digit, and at most four of them so that
      // the value is in range whatever it is.
      const unsigned value_digits = (unsigned)length - position_digits - 3;
      int plain = length <= 32 && position_digits - 1 <= 9 && value_digits - 1 <= 3;
      if (plain) {
        const uint32_t value_mask = ((UINT32_C(1) << value_digits) - 1) << (position_digits + 1);
        plain = ((commas >> position_digits) & 1) && (digits & value_mask) == value_mask &&
                ((carriages >> (length - 2)) & 1);
      }
      if (!plain) {
        const int64_t offset = ParseLineScalar(start, bytes + end);
        if (offset < 0 || (uint64_t)offset >= target_size) return -1;
        offsets[count++] = (uint32_t)offset;
        pages[(uint64_t)offset / kPageSize / 64] |= UINT64_C(1)
                                                    << ((uint64_t)offset / kPageSize % 64);
        line = end;
        continue;
      }
      __m128i number = _mm_shuffle_epi8(_mm256_castsi256_si128(values),
                                        _mm_loadu_si128((const __m128i*)kAlign[position_digits]));
      number = _mm_maddubs_epi16(number, tens);
      number = _mm_madd_epi16(number, hundreds);
      number = _mm_packus_epi32(number, number);
      number = _mm_madd_epi16(number, ten_thousands);
      const uint64_t position = (uint64_t)(uint32_t)_mm_cvtsi128_si32(number) * 100000000u +
                                (uint32_t)_mm_extract_epi32(number, 1);
      const uint64_t offset = position - 1;
      // A position of 0 wraps to the largest offset, which no target holds.
      if (position > kLargestPosition || offset >= target_size) return -1;
      offsets[count++] = (uint32_t)offset;
      pages[offset / kPageSize / 64] |= UINT64_C(1) << (offset / kPageSize % 64);
      line = end;
    }
  }
  worker->count = count;
  return (int64_t)line;
}
#endif

static int64_t Parse(struct Worker* worker, const unsigned char* bytes, size_t size) {
#if defined(__x86_64__)
  if (use_vectors) return ParseVector(worker, bytes, size);
#endif
  return ParseScalar(worker, bytes, size);
}

// The start of the first line at or after `offset` (the list's size if none starts there).
static int LineStart(uint64_t offset, uint64_t list_size, uint64_t* start) {
  if (offset == 0 || offset >= list_size) {
    *start = offset == 0 ? 0 : list_size;
    return 0;
  }
  char window[kLongestLine];
  const ssize_t count = pread(list_descriptor, window, sizeof window, (off_t)(offset - 1));
  if (count <= 0) return -1;
  const char* const feed = memchr(window, '\n', (size_t)count);
  if (feed == NULL) return (uint64_t)count < sizeof window ? (*start = list_size, 0) : -1;
  *start = offset + (uint64_t)(feed - window);
  return 0;
}

// Anonymous memory in 2 MiB pages where the kernel gives them, which spares a fault per 4 KiB.
static void* Allocate(size_t bytes) {
  const size_t huge = (size_t)2 << 20;
  char* const memory = mmap(NULL, bytes + huge, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return NULL;
  char* const aligned = (char*)(((uintptr_t)memory + huge - 1) & ~(uintptr_t)(huge - 1));
  madvise(aligned, bytes, MADV_HUGEPAGE);
  return aligned;
}

static int ReadAndParse(struct Worker* worker) {
  const uint64_t range = worker->list_end - worker->list_start;
  // The shortest plain line, "1,0" CR LF, is 5 bytes; pages of the array that no record reaches
  // are never touched.
  worker->capacity = range / 5 + 1;
  worker->offsets = Allocate(worker->capacity * sizeof *worker->offsets);
  // The bytes past those read are loaded but never decide anything.
  unsigned char* const buffer = Allocate(kPiece + kLongestLine + kPadding);
  worker->pages = calloc(page_words, sizeof *worker->pages);
  if (worker->offsets == NULL || buffer == NULL || worker->pages == NULL) return -1;
  uint64_t next = worker->list_start;
  size_t kept = 0;  // the bytes of an unfinished line at the buffer's start
  while (next < worker->list_end) {
    uint64_t want = worker->list_end - next;
    if (want > kPiece) want = kPiece;
    size_t have = 0;
    while (have < want) {
      const ssize_t count =
          pread(list_descriptor, buffer + kept + have, want - have, (off_t)(next + have));
      if (count <= 0) return -1;
      have += (size_t)count;
    }
    next += have;
    const size_t size = kept + have;
    const int64_t used = Parse(worker, buffer, size);
    if (used < 0 || size - (size_t)used > kLongestLine) return -1;
    kept = size - (size_t)used;
    memmove(buffer, buffer + used, kept);
  }
  return kept == 0 ? 0 : -1;  // a last line without its CR LF is not plain
}

// Populates the pages of [first, last) that some thread marks, one call per run of them.
static int PopulateRuns(size_t first_word, size_t last_word) {
  uint64_t* const pages = workers[0].pages;
  for (size_t word = first_word; word < last_word; ++word) {
    for (unsigned other = 1; other < thread_count; ++other)
      pages[word] |= workers[other].pages[word];
  }
  size_t page = first_word * 64;
  const size_t last = last_word * 64 < page_count ? last_word * 64 : page_count;
  while (page < last) {
    if (!((pages[page / 64] >> (page % 64)) & 1)) {
      ++page;
      continue;
    }
    const size_t run = page;
    while (page < last && ((pages[page / 64] >> (page % 64)) & 1)) ++page;
    if (madvise(target + run * kPageSize, (page - run) * kPageSize, MADV_POPULATE_WRITE) != 0) {
      return -1;
    }
  }
  return 0;
}

#if defined(__x86_64__)
#define WRITE_FETCH __attribute__((target("prfchw")))
#else
#define WRITE_FETCH
#endif

// The distance in marks at which a line is fetched for writing before its store.
enum { kAhead = 24 };

WRITE_FETCH static void StoreInOrder(const uint32_t* offsets, size_t count) {
  size_t index = 0;
  for (; index + kAhead < count; ++index) {
    __builtin_prefetch(target + offsets[index + kAhead], 1);
    target[offsets[index]] = kMark;
  }
  for (; index < count; ++index) target[offsets[index]] = kMark;
}

// A counting sort of the offsets by region into `sorted`, then the stores region by region.
static int StoreByRegion(const uint32_t* offsets, size_t count) {
  const size_t regions = (size_t)((target_size + (1u << kRegionShift) - 1) >> kRegionShift);
  size_t* const starts = calloc(regions + 1, sizeof *starts);
  uint32_t* const sorted = Allocate(count * sizeof *sorted);
  if (starts == NULL || sorted == NULL) return -1;
  for (size_t index = 0; index < count; ++index) ++starts[(offsets[index] >> kRegionShift) + 1];
  for (size_t region = 0; region < regions; ++region) starts[region + 1] += starts[region];
  for (size_t index = 0; index < count; ++index) {
    sorted[starts[offsets[index] >> kRegionShift]++] = offsets[index];
  }
  StoreInOrder(sorted, count);
  free(starts);
  return 0;
}

static void* Work(void* argument) {
  struct Worker* const worker = argument;
  worker->failed = ReadAndParse(worker);
  pthread_barrier_wait(&barrier);
  for (unsigned other = 0; other < thread_count; ++other) {
    if (workers[other].failed) return NULL;
  }
  const size_t first = page_words * worker->index / thread_count;
  const size_t last = page_words * (worker->index + 1) / thread_count;
  if (PopulateRuns(first, last) != 0) worker->failed = 1;
  pthread_barrier_wait(&barrier);
  for (unsigned other = 0; other < thread_count; ++other) {
    if (workers[other].failed) return NULL;
  }
  if (target_size >= kBucketedTarget) {
    if (StoreByRegion(worker->offsets, worker->count) != 0) worker->failed = 1;
  } else {
    StoreInOrder(worker->offsets, worker->count);
  }
  return NULL;
}

int main(int argc, char** argv) {
  int first = 1;
  thread_count = 1;
  if (argc > 2 && strcmp(argv[1], "-t") == 0) {
    const long asked = strtol(argv[2], NULL, 10);
    if (asked < 1 || asked > kMaximumThreads) return 1;
    thread_count = (unsigned)asked;
    first = 3;
  }
  if (argc - first > 2) return 1;
  const char* const list_path = argc > first ? argv[first] : "white.dat";
  const char* const target_path = argc > first + 1 ? argv[first + 1] : "doom.wad";
#if defined(__x86_64__)
  use_vectors = __builtin_cpu_supports("avx2");
  MakeAlign();
#endif

  list_descriptor = open(list_path, O_RDONLY | O_CLOEXEC);
  const int target_descriptor = open(target_path, O_RDWR | O_CLOEXEC);
  struct stat list_status, target_status;
  if (list_descriptor < 0 || target_descriptor < 0 || fstat(list_descriptor, &list_status) != 0 ||
      fstat(target_descriptor, &target_status) != 0) {
    return 1;
  }
  const uint64_t list_size = (uint64_t)list_status.st_size;
  target_size = (uint64_t)target_status.st_size;
  if (list_size == 0) return 0;
  if (target_size == 0) return 1;
  target = mmap(NULL, target_size, PROT_READ | PROT_WRITE, MAP_SHARED, target_descriptor, 0);
  if (target == MAP_FAILED) return 1;
  page_count = (size_t)((target_size + kPageSize - 1) / kPageSize);
  page_words = (page_count + 63) / 64;

  uint64_t start = 0;
  for (unsigned index = 0; index < thread_count; ++index) {
    workers[index].index = index;
    workers[index].list_start = start;
    if (LineStart(list_size * (index + 1) / thread_count, list_size, &start) != 0) return 1;
    workers[index].list_end = start;
  }
  if (pthread_barrier_init(&barrier, NULL, thread_count) != 0) return 1;
  for (unsigned index = 1; index < thread_count; ++index) {
    if (pthread_create(&workers[index].thread, NULL, Work, &workers[index]) != 0) return 1;
  }
  Work(&workers[0]);
  int failed = workers[0].failed;
  for (unsigned index = 1; index < thread_count; ++index) {
    pthread_join(workers[index].thread, NULL);
    failed |= workers[index].failed;
  }
  if (failed || munmap(target, target_size) != 0 || close(target_descriptor) != 0) return 1;
  return 0;
}
