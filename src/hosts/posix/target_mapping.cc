#include "hosts/posix/target_mapping.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <limits>

namespace veldrim {
namespace {

// DOS file positions are 32 bits: no write lands further out.
constexpr uint64_t kLargestMappedSize = uint64_t{1} << 32;

// The store under way, for the bus-error handler: the page it writes (null between stores), the
// page size, and whether the store faulted.
std::atomic<uint8_t*> store_page{nullptr};
std::atomic<uintptr_t> page_bytes{0};
std::atomic<bool> store_faulted{false};
struct sigaction previous_bus_action;

// A store into a page that the file no longer has (another process truncated it) raises SIGBUS.
// The page is replaced by an anonymous one, so that the store completes harmlessly when the
// handler returns, and the writer, told by the flag, writes the byte again with pwrite. Any other
// bus error goes to what handled it before.
void OnBusError(int signal_number, siginfo_t* information, void* /*context*/) {
  const int saved_errno = errno;
  uint8_t* const page = store_page.load(std::memory_order_relaxed);
  const uintptr_t size = page_bytes.load(std::memory_order_relaxed);
  const auto address = reinterpret_cast<uintptr_t>(information->si_addr);
  const bool ours = page != nullptr && information->si_code > 0 &&
                    address - reinterpret_cast<uintptr_t>(page) < size;
  if (ours && mmap(page, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                   0) != MAP_FAILED) {
    store_faulted.store(true, std::memory_order_relaxed);
  } else {
    sigaction(signal_number, &previous_bus_action, nullptr);
    // A fault recurs when the instruction is retried; a signal that a process sent must be sent
    // again.
    if (information->si_code <= 0) static_cast<void>(raise(signal_number));
  }
  errno = saved_errno;
}

bool InstallBusErrorHandler(uintptr_t page_size) {
  page_bytes.store(page_size, std::memory_order_relaxed);
  struct sigaction current;
  if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBusError) return true;
  previous_bus_action = current;
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, nullptr) == 0;
}

// A plain store into a line that is not in the cache waits for the line to be read, and every
// store behind it waits too, so marks spread over a target larger than the caches would meet
// memory's latency one after the other. A masked non-temporal store writes the one byte without
// reading its line. Its 16-byte window is aligned, so it never reaches into another page.
void StoreByte(uint8_t* address, uint8_t byte) {
#if defined(__SSE2__)
  const auto index = static_cast<char>(reinterpret_cast<uintptr_t>(address) & 15);
  const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i mask = _mm_cmpeq_epi8(lanes, _mm_set1_epi8(index));
  _mm_maskmoveu_si128(_mm_set1_epi8(static_cast<char>(byte)), mask,
                      reinterpret_cast<char*>(address - index));
#else
  *static_cast<volatile uint8_t*>(address) = byte;
#endif
}

// Non-temporal stores are ordered with the others only by a fence: the bytes stored so far reach
// the page before a write by the kernel (a pwrite) or the end of the mapping.
void OrderStores() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// False when the store faulted: the byte did not reach the file.
bool WatchedStore(uint8_t* address, uint8_t byte, uintptr_t page_size) {
  store_page.store(address - (reinterpret_cast<uintptr_t>(address) & (page_size - 1)),
                   std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  StoreByte(address, byte);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  store_page.store(nullptr, std::memory_order_relaxed);
  // A plain load: an exchange would lock the bus on every store.
  if (!store_faulted.load(std::memory_order_relaxed)) return true;
  store_faulted.store(false, std::memory_order_relaxed);
  return false;
}

}  // namespace

// Their shared mappings and writes meet in one page cache, and they allocate a page when it is
// populated for writing. Anything else (a network or user-space file system above all) keeps
// pwrite, which hears of a failure at once.
bool TargetMapping::OnMappableFileSystem(int descriptor) {
  struct statfs system;
  if (fstatfs(descriptor, &system) != 0) return false;
  switch (static_cast<uint32_t>(system.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<TargetMapping> TargetMapping::Map(int descriptor, const std::string& file,
                                                  const struct stat& status) {
  // The superuser may read a file whose owner may not; such a file is not brought into memory.
  if (!S_ISREG(status.st_mode) || (status.st_mode & S_IRUSR) == 0 || status.st_size <= 0 ||
      !OnMappableFileSystem(descriptor)) {
    return nullptr;
  }
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0 || !std::has_single_bit(static_cast<unsigned long>(page_size))) {
    return nullptr;
  }
  // A shared writable mapping needs a descriptor open for reading as well; the name must still
  // lead to the file that is open.
  const int both = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (both < 0) return nullptr;
  struct stat reopened;
  void* base = MAP_FAILED;
  uint64_t size = 0;
  if (fstat(both, &reopened) == 0 && reopened.st_dev == status.st_dev &&
      reopened.st_ino == status.st_ino && reopened.st_size > 0 &&
      InstallBusErrorHandler(static_cast<uintptr_t>(page_size))) {
    size = std::min({static_cast<uint64_t>(reopened.st_size), kLargestMappedSize,
                     uint64_t{std::numeric_limits<size_t>::max()}});
    base = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, both, 0);
    // A fault reads its own page only, as a pwrite does: the read-ahead of a whole window for
    // each fault cost a sparse target ten times the time of the pwrites.
    if (base != MAP_FAILED) madvise(base, static_cast<size_t>(size), MADV_RANDOM);
  }
  // The mapping holds the file by itself.
  close(both);
  if (base == MAP_FAILED) return nullptr;
  return std::unique_ptr<TargetMapping>(new TargetMapping(
      static_cast<uint8_t*>(base), size, std::countr_zero(static_cast<unsigned long>(page_size))));
}

TargetMapping::TargetMapping(uint8_t* base, uint64_t size, int page_shift)
    : base_(base),
      size_(size),
      page_shift_(page_shift),
      written_once_(static_cast<size_t>((((size - 1) >> page_shift) / 64) + 1)),
      written_twice_(written_once_.size()),
      populated_(written_once_.size()) {}

TargetMapping::~TargetMapping() { Unmap(); }

bool TargetMapping::Store(uint64_t offset, uint8_t byte) {
  if (StoreInMapping(offset, byte)) return true;
  OrderStores();
  return false;
}

bool TargetMapping::StoreInMapping(uint64_t offset, uint8_t byte) {
  if (offset >= size_) return false;
  const uint64_t page = offset >> page_shift_;
  const auto word = static_cast<size_t>(page / 64);
  const uint64_t bit = uint64_t{1} << (page % 64);
  if ((populated_[word] & bit) == 0) {
    // The first two writes into a page go by pwrite, which allocates a hole and caches the page
    // as it always did, and for less than a populate, whose fault and page tables cost about two
    // pwrites: a list whose marks fall one or two to a page is not slower than pwrite alone.
    if ((written_once_[word] & bit) == 0) {
      written_once_[word] |= bit;
      return false;
    }
    if ((written_twice_[word] & bit) == 0) {
      written_twice_[word] |= bit;
      return false;
    }
    if (!Populate(page)) return false;
    populated_[word] |= bit;
  }
  if (WatchedStore(base_ + offset, byte, uintptr_t{1} << page_shift_)) return true;
  // The file has lost pages under the mapping: none of them can be trusted any longer.
  Unmap();
  return false;
}

bool TargetMapping::Populate(uint64_t page) {
  int result;
  do {
    result = madvise(base_ + (page << page_shift_), size_t{1} << page_shift_, MADV_POPULATE_WRITE);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  // A kernel before 5.14 does not know the advice: then nothing goes through the mapping.
  if (errno == EINVAL) Unmap();
  return false;
}

void TargetMapping::Unmap() {
  if (size_ == 0) return;
  OrderStores();
  munmap(base_, static_cast<size_t>(size_));
  size_ = 0;
  written_once_ = {};
  written_twice_ = {};
  populated_ = {};
}

}  // namespace veldrim
