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
#include <utility>

namespace veldrim {
namespace {

// DOS file positions are 32 bits: no write lands further out.
constexpr uint64_t kLargestMappedSize = uint64_t{1} << 32;

// What the signal handlers know of the one mapped file. The process is single-threaded: relaxed
// atomics and signal fences order the main path against a handler that interrupts it.
struct MappedFile {
  // The descriptor, while its mapping is known to the handlers (-1 otherwise).
  std::atomic<int> descriptor{-1};
  // The whole mapping (null before it is made and once it is going away).
  std::atomic<uint8_t*> base{nullptr};
  std::atomic<size_t> bytes{0};
  // Whether the write lease is still held: while it is, no other process has the file open.
  std::atomic<bool> leased{false};
  // Whether the mapping was given up under a store: the store under way is to be made again by
  // pwrite, and no later one is made.
  std::atomic<bool> lost{false};
  // The store under way, for the bus-error handler: the page it writes (null between stores), and
  // the page size.
  std::atomic<uint8_t*> store_page{nullptr};
  std::atomic<uintptr_t> page_bytes{0};
  // Whether a store was made since the caller last wrote the file itself, and the last one: its
  // offset above its byte.
  std::atomic<bool> unconfirmed{false};
  std::atomic<uint64_t> last_store{0};
  // The errno with which the last byte stored was refused when it was written again; 0 if none.
  std::atomic<int> confirmation_error{0};
};
MappedFile mapped;
struct sigaction previous_bus_action;
struct sigaction previous_lease_action;

// Non-temporal stores are ordered with the others only by a fence: the bytes stored so far reach
// the page before a write by the kernel (a pwrite) or the end of the mapping.
void OrderStores() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// A signal that is not the host's does what it would have done without the host's handler, which
// stays in place: the handler before it is called, an ignored one is dropped, and the default
// action (for SIGBUS and SIGIO, the end of the process) is taken. A `fault` is never ignored: the
// kernel ends a process that ignores it.
void ActAsBefore(const struct sigaction& previous, int signal_number, siginfo_t* information,
                 void* context, bool fault) {
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal_number, information, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN && !fault) return;
  if (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal_number);
    return;
  }
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // A fault recurs when the instruction is retried; any other signal is sent again and, blocked
  // while this handler runs, delivered when it returns.
  if (!fault) static_cast<void>(raise(signal_number));
}

// A store into a page that the file no longer has raises SIGBUS. The page is replaced by an
// anonymous one, so that the store completes harmlessly when the handler returns, and the writer,
// told by the flag, writes the byte again with pwrite. The lease keeps other processes from
// truncating the file; this catches what it cannot, a truncation through the descriptor itself.
void OnBusError(int signal_number, siginfo_t* information, void* context) {
  const int saved_errno = errno;
  uint8_t* const page = mapped.store_page.load(std::memory_order_relaxed);
  const uintptr_t size = mapped.page_bytes.load(std::memory_order_relaxed);
  const auto address = reinterpret_cast<uintptr_t>(information->si_addr);
  const bool ours = page != nullptr && information->si_code > 0 &&
                    address - reinterpret_cast<uintptr_t>(page) < size;
  if (ours && mmap(page, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                   0) != MAP_FAILED) {
    mapped.lost.store(true, std::memory_order_relaxed);
  } else {
    ActAsBefore(previous_bus_action, signal_number, information, context, information->si_code > 0);
  }
  errno = saved_errno;
}

// While the lease is held no other process has the file open, so the byte that the run stored
// last can be written there again without changing anything: the answer tells whether the file
// system still takes writes. Then the lease goes. Only async-signal-safe calls.
void ConfirmAndRelease(int descriptor) {
  if (!mapped.leased.load(std::memory_order_relaxed)) return;
  if (mapped.unconfirmed.load(std::memory_order_relaxed)) {
    const uint64_t last = mapped.last_store.load(std::memory_order_relaxed);
    const auto byte = static_cast<uint8_t>(last & 0xFF);
    ssize_t written;
    do {
      written = pwrite(descriptor, &byte, 1, static_cast<off_t>(last >> 8));
    } while (written < 0 && errno == EINTR);
    if (written < 0) mapped.confirmation_error.store(errno, std::memory_order_relaxed);
    mapped.unconfirmed.store(false, std::memory_order_relaxed);
  }
  fcntl(descriptor, F_SETLEASE, F_UNLCK);
  mapped.leased.store(false, std::memory_order_relaxed);
}

// Another process opens or truncates the file and waits for the lease. The mapping is replaced by
// anonymous memory first, so that no store reaches the file from now on (the one under way, if
// any, is made again by pwrite, as every later write is), then the lease is released at once: the
// run may be waiting for its list, and the other process must not wait for the break time.
void GiveUp(int descriptor) {
  OrderStores();
  uint8_t* const base = mapped.base.load(std::memory_order_relaxed);
  // Should the replacement fail, the flag still sends the store under way and every later write to
  // pwrite: the other process's change waits for the release below.
  if (base != nullptr) {
    static_cast<void>(mmap(base, mapped.bytes.load(std::memory_order_relaxed),
                           PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0));
  }
  ConfirmAndRelease(descriptor);
  mapped.lost.store(true, std::memory_order_relaxed);
}

// The break's signal carries the descriptor. A SIGIO that is pending already swallows it, so the
// lease itself is asked too: once a break has begun it is no longer a write lease.
void OnLeaseBreak(int signal_number, siginfo_t* information, void* context) {
  const int saved_errno = errno;
  const int descriptor = mapped.descriptor.load(std::memory_order_relaxed);
  const bool break_signal =
      descriptor >= 0 && information->si_code == POLL_MSG && information->si_fd == descriptor;
  if (descriptor >= 0 && mapped.leased.load(std::memory_order_relaxed) &&
      (break_signal || fcntl(descriptor, F_GETLEASE) != F_WRLCK)) {
    GiveUp(descriptor);
  }
  if (!break_signal) ActAsBefore(previous_lease_action, signal_number, information, context, false);
  errno = saved_errno;
}

bool InstallHandler(int signal_number, void (*handler)(int, siginfo_t*, void*), int flags,
                    struct sigaction& previous) {
  struct sigaction current;
  if (sigaction(signal_number, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == handler) return true;
  previous = current;
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&action.sa_mask);
  return sigaction(signal_number, &action, nullptr) == 0;
}

// A blocked signal would wait: a lease break for the whole break time, with the mapping still in
// place, and a fault would end the process.
bool SignalsArrive() {
  sigset_t blocked;
  return sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGIO) == 0 &&
         sigismember(&blocked, SIGBUS) == 0;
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

// False when the store may not have reached the file.
bool WatchedStore(uint8_t* address, uint64_t offset, uint8_t byte, uintptr_t page_size) {
  mapped.store_page.store(address - (reinterpret_cast<uintptr_t>(address) & (page_size - 1)),
                          std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  StoreByte(address, byte);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  mapped.store_page.store(nullptr, std::memory_order_relaxed);
  // Noted before the flag is read: a lease break from here on writes this byte again.
  mapped.last_store.store((offset << 8) | byte, std::memory_order_relaxed);
  mapped.unconfirmed.store(true, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A plain load: an exchange would lock the bus on every store.
  if (!mapped.lost.load(std::memory_order_relaxed)) return true;
  // The caller writes this byte itself: its answer stands for the stores before it as well.
  mapped.unconfirmed.store(false, std::memory_order_relaxed);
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

bool TargetMapping::Wanted(int descriptor, const struct stat& status) {
  // The superuser may read a file whose owner may not; such a file is not brought into memory.
  return S_ISREG(status.st_mode) && (status.st_mode & S_IRUSR) != 0 && status.st_size > 0 &&
         OnMappableFileSystem(descriptor);
}

void TargetMapping::OpenForMapping(int descriptor, const std::string& file,
                                   const struct stat& status) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_WRONLY || !Wanted(descriptor, status)) return;
  const int both = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (both < 0) return;
  // The name must still lead to the file that is open.
  struct stat reopened;
  if (fstat(both, &reopened) == 0 && reopened.st_dev == status.st_dev &&
      reopened.st_ino == status.st_ino) {
    dup3(both, descriptor, O_CLOEXEC);
  }
  close(both);
}

std::unique_ptr<TargetMapping> TargetMapping::Map(int descriptor, const struct stat& status) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR || !Wanted(descriptor, status) ||
      mapped.descriptor.load(std::memory_order_relaxed) >= 0) {
    return nullptr;
  }
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0 || !std::has_single_bit(static_cast<unsigned long>(page_size)) ||
      !SignalsArrive() || !InstallHandler(SIGBUS, OnBusError, 0, previous_bus_action) ||
      !InstallHandler(SIGIO, OnLeaseBreak, SA_RESTART, previous_lease_action)) {
    return nullptr;
  }
  mapped.page_bytes.store(static_cast<uintptr_t>(page_size), std::memory_order_relaxed);
  mapped.lost.store(false, std::memory_order_relaxed);
  mapped.unconfirmed.store(false, std::memory_order_relaxed);
  mapped.confirmation_error.store(0, std::memory_order_relaxed);
  // Known to the handler before the lease exists, so that a break at once is taken for what it is.
  mapped.descriptor.store(descriptor, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // The lease signal carries the descriptor and the reason (POLL_MSG).
  if (fcntl(descriptor, F_SETSIG, SIGIO) != 0 || fcntl(descriptor, F_SETLEASE, F_WRLCK) != 0) {
    mapped.descriptor.store(-1, std::memory_order_relaxed);
    return nullptr;
  }
  mapped.leased.store(true, std::memory_order_relaxed);
  // The size under the lease: no other process changes it from now on without breaking it first.
  struct stat leased;
  void* base = MAP_FAILED;
  uint64_t size = 0;
  if (fstat(descriptor, &leased) == 0 && leased.st_size > 0) {
    size = std::min({static_cast<uint64_t>(leased.st_size), kLargestMappedSize,
                     uint64_t{std::numeric_limits<size_t>::max()}});
    base =
        mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  }
  if (base == MAP_FAILED) {
    ConfirmAndRelease(descriptor);
    mapped.descriptor.store(-1, std::memory_order_relaxed);
    return nullptr;
  }
  // A fault reads its own page only, as a pwrite does: the read-ahead of a whole window for each
  // fault cost a sparse target ten times the time of the pwrites.
  madvise(base, static_cast<size_t>(size), MADV_RANDOM);
  mapped.bytes.store(static_cast<size_t>(size), std::memory_order_relaxed);
  mapped.base.store(static_cast<uint8_t*>(base), std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::unique_ptr<TargetMapping> mapping(
      new TargetMapping(descriptor, static_cast<uint8_t*>(base), size,
                        std::countr_zero(static_cast<unsigned long>(page_size))));
  // A break before the handler knew the mapping: given up at once, by the destructor.
  if (mapped.lost.load(std::memory_order_relaxed)) return nullptr;
  return mapping;
}

TargetMapping::TargetMapping(int descriptor, uint8_t* base, uint64_t size, int page_shift)
    : descriptor_(descriptor),
      base_(base),
      size_(size),
      page_shift_(page_shift),
      written_once_(static_cast<size_t>((((size - 1) >> page_shift) / 64) + 1)),
      written_twice_(written_once_.size()),
      populated_(written_once_.size()) {}

TargetMapping::~TargetMapping() { Unmap(); }

bool TargetMapping::Store(uint64_t offset, uint8_t byte, bool may_store) {
  if (StoreInMapping(offset, byte, may_store)) return true;
  OrderStores();
  return false;
}

void TargetMapping::NoteWrite() const {
  if (size_ != 0) mapped.unconfirmed.store(false, std::memory_order_relaxed);
}

int TargetMapping::TakeFailure() {
  if (size_ != 0) failure_ = mapped.confirmation_error.exchange(0, std::memory_order_relaxed);
  return std::exchange(failure_, 0);
}

int TargetMapping::Release() {
  Unmap();
  return TakeFailure();
}

bool TargetMapping::StoreInMapping(uint64_t offset, uint8_t byte, bool may_store) {
  if (offset >= size_) return false;
  const uint64_t page = offset >> page_shift_;
  const auto word = static_cast<size_t>(page / 64);
  const uint64_t bit = uint64_t{1} << (page % 64);
  const bool populated = (populated_[word] & bit) != 0;
  if (!populated) {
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
  }
  if (!may_store) return false;
  if (!populated) {
    if (!Populate(page)) return false;
    populated_[word] |= bit;
  }
  if (WatchedStore(base_ + offset, offset, byte, uintptr_t{1} << page_shift_)) return true;
  // The file has lost pages under the mapping, or the lease is gone: none of them can be trusted
  // any longer.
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
  // The lease goes with the lease signal blocked, then the signal is let through: a break that
  // came meanwhile is handled while the handler still knows the file, and none can come after.
  sigset_t lease_signal;
  sigset_t before;
  sigemptyset(&lease_signal);
  sigaddset(&lease_signal, SIGIO);
  sigprocmask(SIG_BLOCK, &lease_signal, &before);
  ConfirmAndRelease(descriptor_);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  mapped.base.store(nullptr, std::memory_order_relaxed);
  mapped.descriptor.store(-1, std::memory_order_relaxed);
  failure_ = mapped.confirmation_error.exchange(0, std::memory_order_relaxed);
  // The handler no longer touches the range once it has been told so.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  munmap(base_, static_cast<size_t>(size_));
  size_ = 0;
  written_once_ = {};
  written_twice_ = {};
  populated_ = {};
}

}  // namespace veldrim
