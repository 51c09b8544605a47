#include "hosts/posix/target_mapping.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/fanotify.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <utility>

namespace veldrim {
namespace {

// DOS file positions are 32 bits: no write lands further out.
constexpr uint64_t kLargestMappedSize = uint64_t{1} << 32;

// The writes between two checks of the size, at most: more than a block of the read-ahead holds
// records, so that the checks before its refills are most of them. A check costs one fstat, and a
// shrink found is at most this many writes again.
constexpr size_t kLogEntries = 16384;
constexpr size_t kLogWords = kLogEntries / 64;  // of the bits that tell the caller's writes

// An armed watch costs about half a microsecond for each write of the caller's, to queue its
// event; a check, disarming it and arming it again cost some 15. Once that many of those writes
// are logged the file is checked, and the check disarms it, as in a list over a sparse target,
// where nearly every mark is one.
constexpr size_t kWritesWorthDisarming = 32;

// How many marks ahead of its store a run fetches a mark's line: enough to cover a miss to memory
// with the stores between.
constexpr size_t kFetchAhead = 16;

// The accesses under way, for the bus-error handler: the range they reach (null between
// accesses) and its length, the page size, and whether a page was lost under them. The process is
// single-threaded: relaxed atomics and signal fences order the main path against the handler that
// interrupts it.
std::atomic<uint8_t*> watched_start{nullptr};
std::atomic<uintptr_t> watched_bytes{0};
std::atomic<uintptr_t> page_bytes{0};
std::atomic<bool> page_lost{false};
struct sigaction previous_bus_action;

// Non-temporal stores are ordered with the others only by a fence: the bytes stored so far reach
// the page before a write by the kernel (a pwrite), an fstat that is to follow them, or the end of
// the mapping.
void OrderStores() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// A bus error that is not the host's does what it would have done without the host's handler,
// which stays in place: the handler before it is called, an ignored one sent by a process is
// dropped, and otherwise the default action, the end of the process, is taken. A fault is never
// ignored: the kernel ends a process that ignores it.
void ActAsBefore(int signal_number, siginfo_t* information, void* context) {
  const bool fault = information->si_code > 0;
  if ((previous_bus_action.sa_flags & SA_SIGINFO) != 0) {
    previous_bus_action.sa_sigaction(signal_number, information, context);
    return;
  }
  if (previous_bus_action.sa_handler == SIG_IGN && !fault) return;
  if (previous_bus_action.sa_handler != SIG_IGN && previous_bus_action.sa_handler != SIG_DFL) {
    previous_bus_action.sa_handler(signal_number);
    return;
  }
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // A fault recurs when the instruction is retried; a signal that a process sent is sent again
  // and, blocked while this handler runs, delivered when it returns.
  if (!fault) static_cast<void>(raise(signal_number));
}

// An access to a page that the file no longer has (another process truncated it) raises SIGBUS.
// The page is replaced by an anonymous one, so that the access completes harmlessly when the
// handler returns, and the writer, told by the flag, gives the mapping up.
void OnBusError(int signal_number, siginfo_t* information, void* context) {
  const int saved_errno = errno;
  uint8_t* const start = watched_start.load(std::memory_order_relaxed);
  const uintptr_t length = watched_bytes.load(std::memory_order_relaxed);
  const uintptr_t size = page_bytes.load(std::memory_order_relaxed);
  const auto address = reinterpret_cast<uintptr_t>(information->si_addr);
  const uintptr_t into = address - reinterpret_cast<uintptr_t>(start);
  const bool ours = start != nullptr && information->si_code > 0 && into < length;
  // The watched range starts at a page.
  uint8_t* const page = ours ? start + (into & ~(size - 1)) : nullptr;
  if (ours && mmap(page, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                   0) != MAP_FAILED) {
    page_lost.store(true, std::memory_order_relaxed);
  } else {
    ActAsBefore(signal_number, information, context);
  }
  errno = saved_errno;
}

bool InstallBusErrorHandler(uintptr_t page_size) {
  // A blocked bus error cannot be handled: the kernel ends the process at the fault.
  sigset_t blocked;
  if (sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGBUS) != 0) {
    return false;
  }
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

// A fault in the `length` bytes from `start` is the host's from now until EndWatch.
void BeginWatch(uint8_t* start, uintptr_t length) {
  watched_start.store(start, std::memory_order_relaxed);
  watched_bytes.store(length, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// False when a page was lost under the watch.
bool EndWatch() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  watched_start.store(nullptr, std::memory_order_relaxed);
  // A plain load: an exchange would lock the bus on every store.
  if (!page_lost.load(std::memory_order_relaxed)) return true;
  page_lost.store(false, std::memory_order_relaxed);
  return false;
}

// Runs `access` on `address` under the bus-error handler's watch: false when the page was lost
// under it.
template <typename Access>
bool Watched(uint8_t* address, uintptr_t page_size, Access access) {
  BeginWatch(address - (reinterpret_cast<uintptr_t>(address) & (page_size - 1)), page_size);
  access();
  return EndWatch();
}

// One byte by pwrite: 0 or its errno.
int WriteByte(int descriptor, uint64_t offset, uint8_t byte) {
  ssize_t written;
  do {
    written = pwrite(descriptor, &byte, 1, static_cast<off_t>(offset));
  } while (written < 0 && errno == EINTR);
  return written < 0 ? errno : 0;
}

// The queue of the events of every process's writes to a file and changes of its size, each
// stamped with the process, once the file is marked: -1 where the kernel offers none. An
// unprivileged process may watch a file that it marks, reported by its identity rather than a
// descriptor.
int MakeWatch() {
  return fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_FID | FAN_NONBLOCK | FAN_CLOEXEC, O_RDONLY);
}

// In a child process: closes every descriptor but the `kept` ones.
void CloseAllBut(std::array<int, 3> kept) {
  std::sort(kept.begin(), kept.end());
  unsigned first = 0;
  for (const int descriptor : kept) {
    const auto next = static_cast<unsigned>(descriptor);
    if (next > first) close_range(first, next - 1, 0);
    first = next + 1;
  }
  close_range(first, ~0U, 0);
}

// The last close of a watch waits for the kernel to retire its mark, a grace period of up to some
// milliseconds, which a short run would pay at its end. A child process takes that wait instead:
// it blocks every signal (the run's handlers are none of its business), closes every descriptor
// but the watch and the end of a pipe, and closes the watch once this process has closed its own
// and the pipe. This process goes on once the child holds nothing else, so that no lock of a
// file that it closes stays behind in the child. Where no child can be made, this process closes
// the watch itself. The child is not waited for: it ends within milliseconds, and is reaped at the
// next close of a watch, or with the process.
void CloseWatch(int watch) {
  static pid_t last_child = 0;
  if (last_child > 0) waitpid(last_child, nullptr, WNOHANG);
  int ready[2];
  int done[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    close(watch);
    return;
  }
  if (pipe2(done, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    close(watch);
    return;
  }
  sigset_t every_signal;
  sigset_t previous;
  sigfillset(&every_signal);
  sigprocmask(SIG_SETMASK, &every_signal, &previous);
  const pid_t child = fork();
  char byte = 0;
  if (child == 0) {
    // The end of the first pipe, last, tells that the rest is closed.
    CloseAllBut({watch, ready[1], done[0]});
    close(ready[1]);
    while (read(done[0], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(ready[1]);
  close(done[0]);
  last_child = child;
  if (child > 0) {
    while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  close(ready[0]);
  close(watch);
  close(done[1]);
}

// The longest event a watch reports: its metadata, and the file's identity with a handle of the
// longest kind.
constexpr size_t kLongestEvent = sizeof(fanotify_event_metadata) + sizeof(fanotify_event_info_fid) +
                                 sizeof(file_handle) + MAX_HANDLE_SZ;

// Whether the queue of `watch` holds an event of a process other than `own_process`, or lost
// events. The events of the process's own writes are read and dropped; an event that cannot be
// read is taken for a change.
bool ChangedElsewhere(int watch, pid_t own_process) {
  alignas(fanotify_event_metadata) char buffer[4096];
  for (;;) {
    const ssize_t length = read(watch, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) return errno != EAGAIN;
    const auto end = static_cast<size_t>(length);
    size_t at = 0;
    while (at < end) {
      fanotify_event_metadata event;
      if (end - at < sizeof event) return true;
      std::memcpy(&event, buffer + at, sizeof event);
      if (event.fd >= 0) close(event.fd);
      if (event.vers != FANOTIFY_METADATA_VERSION || event.event_len < sizeof event ||
          event.event_len > end - at || (event.mask & FAN_Q_OVERFLOW) != 0 ||
          event.pid != own_process) {
        return true;
      }
      at += event.event_len;
    }
    // A read that left room for another event emptied the queue.
    if (end + kLongestEvent <= sizeof buffer) return false;
  }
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
  const int watch = MakeWatch();
  if (watch < 0) return nullptr;
  // A shared writable mapping needs a descriptor open for reading as well; the name must still
  // lead to the file that is open.
  const int both = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (both < 0) {
    close(watch);
    return nullptr;
  }
  struct stat reopened;
  void* base = MAP_FAILED;
  uint64_t size = 0;
  uint64_t data_end = 0;
  if (fstat(both, &reopened) == 0 && reopened.st_dev == status.st_dev &&
      reopened.st_ino == status.st_ino && reopened.st_size > 0 &&
      InstallBusErrorHandler(static_cast<uintptr_t>(page_size))) {
    size = std::min({static_cast<uint64_t>(reopened.st_size), kLargestMappedSize,
                     uint64_t{std::numeric_limits<size_t>::max()}});
    base = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, both, 0);
    // A fault reads its own page only, as a pwrite does: a read-ahead of a whole window for each
    // fault would read many pages of a sparse target that no mark touches.
    if (base != MAP_FAILED) madvise(base, static_cast<size_t>(size), MADV_RANDOM);
    // Up to its first hole the file holds data, its last page too where the hole is the end. The
    // descriptor is the mapping's own, so that the caller's file position stays where it was.
    const off_t hole = lseek(both, 0, SEEK_HOLE);
    if (hole > 0) {
      data_end = static_cast<uint64_t>(hole) >= size ? size + static_cast<uint64_t>(page_size) - 1
                                                     : static_cast<uint64_t>(hole);
    }
  }
  // The mapping holds the file by itself.
  close(both);
  if (base == MAP_FAILED) {
    close(watch);
    return nullptr;
  }
  page_lost.store(false, std::memory_order_relaxed);
  return std::unique_ptr<TargetMapping>(
      new TargetMapping(descriptor, watch, static_cast<uint8_t*>(base), size, data_end,
                        std::countr_zero(static_cast<unsigned long>(page_size))));
}

TargetMapping::TargetMapping(int descriptor, int watch, uint8_t* base, uint64_t size,
                             uint64_t data_end, int page_shift)
    : descriptor_(descriptor),
      watch_(watch),
      own_process_(getpid()),
      base_(base),
      size_(size),
      page_shift_(page_shift),
      data_pages_(data_end >> page_shift),
      expected_size_(size),
      log_(new uint64_t[kLogEntries]),
      written_by_caller_(new uint64_t[kLogWords]()),
      room_(0),
      written_once_(static_cast<size_t>((((size - 1) >> page_shift) / 64) + 1)),
      written_twice_(written_once_.size()),
      populated_(written_once_.size()) {}

TargetMapping::~TargetMapping() { Unmap(); }

TargetMapping::Stored TargetMapping::Store(uint64_t offset, uint8_t byte) {
  // The way of most marks, kept short: a store into a populated page, with room in the log. A
  // host read, a failure to report and the end of the mapping all take the room away.
  if (logged_ < room_ && offset < size_) {
    const uint64_t page = offset >> page_shift_;
    if ((populated_[page / 64] >> (page % 64) & 1) != 0) return StoreIntoPage(offset, byte);
  }
  return StoreOtherwise(offset, byte);
}

TargetMapping::Stored TargetMapping::StoreOtherwise(uint64_t offset, uint8_t byte) {
  if (pending_failure_ != 0) return {false, std::exchange(pending_failure_, 0)};
  if (size_ == 0) return {};
  if (logged_ >= kLogEntries || (armed_ && caller_writes_logged_ >= kWritesWorthDisarming)) {
    const int refused = Check();
    if (refused != 0 || size_ == 0) return {false, refused};
  }
  // There is room in the log for this write now, whichever way it goes; for the next ones where
  // the watch is armed. After a host read the caller makes it.
  room_ = armed_ ? kLogEntries : 0;
  const bool may_store = !std::exchange(read_since_write_, false);
  if (offset >= size_) {
    // A write of the caller's that grows the file past the size expected would hide a shrink
    // before it, and with it a store into the page that straddles the new end.
    if (logged_ == caller_writes_logged_ || offset < expected_size_) return {};
    return {false, Check()};
  }
  const uint64_t page = offset >> page_shift_;
  const auto word = static_cast<size_t>(page / 64);
  const uint64_t bit = uint64_t{1} << (page % 64);
  // A page that holds data is populated at its first write, for about what a pwrite costs. Into
  // a hole, the first two writes go by pwrite, which allocates the page and caches it, for less
  // than a populate, whose fault and page tables there cost about two pwrites: so a list whose
  // marks fall one or two to a page of a hole costs no more than pwrite alone would.
  if ((populated_[word] & bit) == 0 && page >= data_pages_) {
    if ((written_once_[word] & bit) == 0) {
      written_once_[word] |= bit;
      return {};
    }
    if ((written_twice_[word] & bit) == 0) {
      written_twice_[word] |= bit;
      return {};
    }
  }
  if ((populated_[word] & bit) == 0) {
    if (!may_store) return {};
    const int advice_error = Populate(page);
    // A kernel before 5.14 does not know the advice: then nothing goes through the mapping, and
    // the writes so far are checked before it goes.
    if (advice_error == EINVAL) {
      const int refused = Check();
      Unmap();
      return {false, refused};
    }
    if (advice_error != 0) return {};
    populated_[word] |= bit;
  }
  if (!may_store) return {};
  if (!armed_) {
    const int refused = Arm();
    if (refused != 0 || size_ == 0) return {false, refused};
  }
  return StoreIntoPage(offset, byte);
}

TargetMapping::Stored TargetMapping::StoreIntoPage(uint64_t offset, uint8_t byte) {
  uint8_t* const address = base_ + offset;
  if (Watched(address, uintptr_t{1} << page_shift_, [&] { StoreByte(address, byte); })) {
    log_[logged_++] = (offset << 8) | byte;
    return {true, 0};
  }
  // The file has lost pages under the mapping: another process shrank it. This byte is the
  // caller's to write, after the writes since the last check where they are made again.
  return {false, GiveUp()};
}

// One watch over the whole run, and a tight loop of plain stores with the lines of the marks ahead
// fetched: the processor then has many marks' misses in flight at once, which the long way of one
// record per mark kept from it. Plain stores, because the lines fetched ahead are in the cache
// when they come; StoreByte's masked non-temporal store suits a store made alone, whose line is
// not.
size_t TargetMapping::StoreRun(std::span<const uint32_t> offsets, uint8_t byte) {
  const size_t limit = std::min(offsets.size(), logged_ < room_ ? room_ - logged_ : 0);
  if (limit == 0) return 0;
  // Kept in registers: the signal fences below would have members read again after every store.
  uint8_t* const base = base_;
  const uint64_t size = size_;
  const int page_shift = page_shift_;
  const uint64_t* const populated = populated_.data();
  uint64_t* const log = log_.get() + logged_;
  size_t stored = 0;
  // The first marks' lines are fetched together too, not each at its store.
  for (size_t ahead = 0; ahead < kFetchAhead && ahead < limit; ++ahead) {
    __builtin_prefetch(base + std::min<uint64_t>(offsets[ahead], size - 1), 1);
  }
  BeginWatch(base, static_cast<uintptr_t>(size));
  for (; stored < limit; ++stored) {
    const uint64_t offset = offsets[stored];
    const uint64_t page = offset >> page_shift;
    if (offset >= size || (populated[page / 64] >> (page % 64) & 1) == 0) break;
    if (stored + kFetchAhead < offsets.size()) {
      __builtin_prefetch(base + std::min<uint64_t>(offsets[stored + kFetchAhead], size - 1), 1);
    }
    *static_cast<volatile uint8_t*>(base + offset) = byte;
    // The store is made before the flag is read: a store whose page was lost is not counted.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (page_lost.load(std::memory_order_relaxed)) break;
    log[stored] = (offset << 8) | byte;
  }
  const bool whole = EndWatch();
  logged_ += stored;
  if (!whole) pending_failure_ = GiveUp();
  return stored;
}

bool TargetMapping::BeginPass() {
  if (size_ == 0 || pending_failure_ != 0) return false;
  int refused = Check();
  if (refused == 0 && size_ != 0 && !armed_) refused = Arm();
  pending_failure_ = refused;
  if (refused != 0 || size_ == 0 || !armed_) return false;
  read_since_write_ = false;
  BeginWatch(base_, static_cast<uintptr_t>(size_));
  return true;
}

std::vector<uint64_t> TargetMapping::DataPages(size_t most_extents) const {
  const uint64_t pages = ((size_ - 1) >> page_shift_) + 1;
  if (data_pages_ >= pages) return {};
  std::vector<uint64_t> bits(static_cast<size_t>(pages / 64 + 1));
  const auto set = [&](uint64_t first, uint64_t end) {
    for (uint64_t page = first; page < end; ++page) bits[page / 64] |= uint64_t{1} << (page % 64);
  };
  set(0, data_pages_);
  const off_t kept = lseek(descriptor_, 0, SEEK_CUR);
  if (kept < 0) return bits;
  const uint64_t page_size = uint64_t{1} << page_shift_;
  auto at = static_cast<off_t>(data_pages_ << page_shift_);
  for (size_t extent = 0; extent < most_extents && static_cast<uint64_t>(at) < size_; ++extent) {
    const off_t data = lseek(descriptor_, at, SEEK_DATA);
    const off_t hole = data < 0 ? -1 : lseek(descriptor_, data, SEEK_HOLE);
    if (hole < 0) break;
    // Only the pages that lie wholly in the extent, and the file's last page where it ends there.
    const uint64_t first = (static_cast<uint64_t>(data) + page_size - 1) >> page_shift_;
    const uint64_t end =
        static_cast<uint64_t>(hole) >= size_ ? pages : static_cast<uint64_t>(hole) >> page_shift_;
    set(first, std::min(end, pages));
    at = hole;
  }
  lseek(descriptor_, kept, SEEK_SET);
  return bits;
}

int TargetMapping::PopulateForPass(uint64_t first_page, uint64_t count) const {
  uint8_t* const start = base_ + (first_page << page_shift_);
  const size_t length = static_cast<size_t>(count << page_shift_);
  int result;
  do {
    result = madvise(start, length, MADV_POPULATE_WRITE);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  if (errno != EINVAL) return errno;
  // A kernel without the advice: each page is written without a change, atomically so that no
  // other process's write in between is undone. A page that the file system cannot provide is lost
  // under the watch, and the pass ends.
  for (uint64_t page = 0; page < count; ++page) {
    __atomic_fetch_or(start + (page << page_shift_), uint8_t{0}, __ATOMIC_RELAXED);
  }
  return page_lost.load(std::memory_order_relaxed) ? EFAULT : 0;
}

// The lines of the marks ahead are fetched for writing, so that many misses are in flight at once;
// the write prefetch needs its instruction set named.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("prfchw")]]
#endif
void TargetMapping::StoreForPass(std::span<const uint32_t> offsets, uint8_t byte) const {
  uint8_t* const base = base_;
  const size_t count = offsets.size();
  for (size_t ahead = 0; ahead < kFetchAhead && ahead < count; ++ahead) {
    __builtin_prefetch(base + offsets[ahead], 1);
  }
  for (size_t index = 0; index < count; ++index) {
    if (index + kFetchAhead < count) __builtin_prefetch(base + offsets[index + kFetchAhead], 1);
    *static_cast<volatile uint8_t*>(base + offsets[index]) = byte;
  }
}

bool TargetMapping::PassLostAPage() { return page_lost.load(std::memory_order_relaxed); }

void TargetMapping::EndPass(const std::vector<uint64_t>& populated,
                            std::optional<uint64_t> last_offset) {
  const bool whole = EndWatch();
  if (size_ == 0) return;
  for (size_t word = 0; word < populated.size() && word < populated_.size(); ++word) {
    populated_[word] |= populated[word];
  }
  // The log holds nothing of the pass, so that a change found gives the mapping up with none of
  // its stores made again: they all count as made before the change.
  if (!whole) {
    pending_failure_ = GiveUp();
    return;
  }
  pending_failure_ = Check();
  if (size_ != 0 && last_offset) last_store_ = *last_offset;
}

void TargetMapping::Written(uint64_t offset, uint8_t byte) {
  if (size_ == 0) return;
  written_by_caller_[logged_ / 64] |= uint64_t{1} << (logged_ % 64);
  ++caller_writes_logged_;
  log_[logged_++] = (offset << 8) | byte;
  expected_size_ = std::max(expected_size_, offset + 1);
}

void TargetMapping::BeforeHostRead() {
  if (size_ == 0) return;
  pending_failure_ = Check();
  read_since_write_ = true;
  room_ = 0;
}

int TargetMapping::Release() {
  int refused = std::exchange(pending_failure_, 0);
  if (refused == 0 && size_ != 0) refused = Check();
  // The check found the file whole, so the last offset stored is inside it.
  if (refused == 0 && size_ != 0 && last_store_) refused = ConfirmStore(*last_store_);
  Unmap();
  log_.reset();
  written_by_caller_.reset();
  return refused;
}

int TargetMapping::Check() {
  OrderStores();
  // The stores so far come before the read of the size, and that read before the queue's.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  struct stat status;
  if (fstat(descriptor_, &status) == 0 && static_cast<uint64_t>(status.st_size) >= expected_size_ &&
      !ChangedElsewhere(watch_, own_process_)) {
    if (logged_ != 0) {
      last_store_.reset();
      if (!WrittenByCaller(logged_ - 1)) last_store_ = log_[logged_ - 1] >> 8;
    }
    if (armed_ && caller_writes_logged_ >= kWritesWorthDisarming &&
        fanotify_mark(watch_, FAN_MARK_REMOVE, FAN_MODIFY, descriptor_, nullptr) == 0) {
      armed_ = false;
    }
    ClearLog();
    room_ = armed_ ? kLogEntries : 0;
    return 0;
  }
  return GiveUp();
}

// Marked before the check: a change after its read of the size has its event, and one before it
// is in the size it reads, or was undone before any store that it could make vanish. Where the
// file cannot be marked, the writes so far are checked, and the mapping goes.
int TargetMapping::Arm() {
  const bool marked = fanotify_mark(watch_, FAN_MARK_ADD, FAN_MODIFY, descriptor_, nullptr) == 0;
  // Checked while not armed yet, so that the check does not disarm it for the writes before.
  const int refused = Check();
  if (!marked) {
    Unmap();
  } else if (refused == 0 && size_ != 0) {
    armed_ = true;
    room_ = kLogEntries;
  }
  return refused;
}

int TargetMapping::GiveUp() {
  Unmap();
  struct stat status;
  // A size that cannot be had could be any: no write is known to have come before the change.
  const uint64_t size_found = fstat(descriptor_, &status) == 0
                                  ? static_cast<uint64_t>(status.st_size)
                                  : std::numeric_limits<uint64_t>::max();
  int refused = 0;
  for (size_t entry = FirstToWriteAgain(size_found); entry < logged_ && refused == 0; ++entry) {
    refused = WriteByte(descriptor_, log_[entry] >> 8, static_cast<uint8_t>(log_[entry] & 0xFF));
  }
  ClearLog();
  log_.reset();
  written_by_caller_.reset();
  return refused;
}

// A store vanishes silently only where the file ended inside its page, before it, when it was
// made; a store into a page that lies wholly past the size found did not fault, so the file still
// had that page then. A store found after the last write that came before the change may have
// vanished; the caller's writes after that one are made again with it, so that all of them stand
// as after the change, as one moment for it requires.
size_t TargetMapping::FirstToWriteAgain(uint64_t size_found) const {
  size_t first = 0;
  bool store_follows = false;
  for (size_t entry = 0; entry < logged_; ++entry) {
    const uint64_t offset = log_[entry] >> 8;
    const bool by_caller = WrittenByCaller(entry);
    if ((by_caller ? offset : offset >> page_shift_ << page_shift_) >= size_found) {
      first = entry + 1;
      store_follows = false;
    } else if (!by_caller) {
      store_follows = true;
    }
  }
  return store_follows ? first : logged_;
}

bool TargetMapping::WrittenByCaller(size_t entry) const {
  return (written_by_caller_[entry / 64] >> (entry % 64) & 1) != 0;
}

void TargetMapping::ClearLog() {
  std::fill_n(written_by_caller_.get(), (logged_ + 63) / 64, 0);
  logged_ = 0;
  caller_writes_logged_ = 0;
}

int TargetMapping::Populate(uint64_t page) {
  int result;
  do {
    result = madvise(base_ + (page << page_shift_), size_t{1} << page_shift_, MADV_POPULATE_WRITE);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int TargetMapping::ConfirmStore(uint64_t offset) {
  OrderStores();
  uint8_t* const address = base_ + offset;
  uint8_t byte = 0;
  // Read back rather than taken from the log: another process may have written there since.
  // Lost under the read, the file shrank after the check and so after every store: the pwrite
  // path would have lost that byte too, and there is nothing to write.
  if (!Watched(address, uintptr_t{1} << page_shift_,
               [&] { byte = *static_cast<volatile uint8_t*>(address); })) {
    return 0;
  }
  return WriteByte(descriptor_, offset, byte);
}

void TargetMapping::Unmap() {
  if (size_ == 0) return;
  OrderStores();
  munmap(base_, static_cast<size_t>(size_));
  CloseWatch(std::exchange(watch_, -1));
  size_ = 0;
  room_ = 0;
  written_once_ = {};
  written_twice_ = {};
  populated_ = {};
}

}  // namespace veldrim
