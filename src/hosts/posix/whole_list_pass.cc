#include "hosts/posix/whole_list_pass.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hosts/hosted/plain_records.h"

namespace veldrim {
namespace {

// The list's bytes read at a time, and as many offsets: their memory, with the page bits, stays
// well under 64 MiB.
constexpr uint64_t kSegmentBytes = uint64_t{16} << 20;
// A plain record is at least this long ("1,0" and CR LF), so a chunk of bytes holds at most a
// fourth as many records.
constexpr size_t kBytesPerOffset = 4;
// Extents of data past the target's first hole that the pass learns of; pages past them are taken
// for holes, where the record-by-record way decides.
constexpr size_t kMostDataExtents = 256;
// Below this much list for each thread, another thread costs more to start and to meet than it
// saves.
constexpr uint64_t kListBytesPerThread = uint64_t{4} << 20;
// A worker's stack: the pass keeps its data on the heap.
constexpr size_t kWorkerStack = size_t{256} << 10;

// A segment's chunk, parsed by one thread.
struct Chunk {
  size_t start = 0;  // in the segment
  size_t length = 0;
  uint32_t* offsets = nullptr;
  size_t records = 0;     // plain records whose marks the pass makes
  size_t parsed_end = 0;  // the bytes of those records
  bool stopped = false;   // the pass ends in this chunk
};

template <typename T>
std::unique_ptr<T[]> Allocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

bool TestBit(const uint64_t* bits, uint64_t index) {
  return (bits[index / 64] >> (index % 64) & 1) != 0;
}

// The pass over one list, on `threads` threads that each run Work with their index: the steps of
// a segment one after the other, the decisions between them made by the first thread alone.
class Pass {
 public:
  Pass(int list_descriptor, uint64_t list_start, uint64_t list_size, TargetMapping& target,
       uint8_t byte, unsigned threads, PassProgress* progress)
      : list_(list_descriptor),
        list_start_(list_start),
        position_(list_start),
        list_size_(list_size),
        target_(target),
        byte_(byte),
        threads_(threads),
        progress_(progress) {}

  WholeListPass Run();

 private:
  struct Worker {
    Pass* pass;
    unsigned index;
  };

  bool Allocated();
  void StartWorkers();
  static void* WorkerEntry(void* worker);
  void Work(unsigned index);
  void Meet() { barrier_->arrive_and_wait(); }

  // The steps, each thread its part.
  void ReadPart(unsigned index);
  void ParseChunk(unsigned index);
  void MarkPages(unsigned index);
  void PopulatePart(unsigned index);
  void StoreChunk(unsigned index) const;
  // The decisions, by the first thread.
  void BeginSegment();
  void SplitIntoChunks();
  void FindStop();
  void CommitSegment();

  bool Writable(uint32_t offset) const {
    return offset < target_size_ &&
           (data_pages_.empty() || TestBit(data_pages_.data(), offset >> page_shift_));
  }

  // Tells `progress_` how far the pass has come, the segment's records parsed.
  void TellProgress(uint64_t records_parsed, uint64_t list_end) const;

  const int list_;
  const uint64_t list_start_;
  uint64_t position_;  // of the segment
  const uint64_t list_size_;
  TargetMapping& target_;
  const uint8_t byte_;
  unsigned threads_;
  PassProgress* const progress_;
  std::unique_ptr<std::barrier<>> barrier_;
  std::atomic<unsigned> started_{0};

  uint64_t target_size_ = 0;
  int page_shift_ = 0;
  std::vector<uint64_t> data_pages_;
  size_t page_words_ = 0;
  std::unique_ptr<uint8_t[]> bytes_;
  std::unique_ptr<uint32_t[]> offsets_;
  std::unique_ptr<std::atomic<uint64_t>[]> touched_;  // pages the pass writes, so far
  std::vector<uint64_t> populated_;                   // of those, the ones populated

  // The segment.
  size_t read_length_ = 0;
  std::atomic<size_t> read_end_{0};  // where the bytes read end, at the first short read
  std::vector<Chunk> chunks_;
  std::atomic<bool> populate_failed_{false};
  bool last_segment_ = false;  // at the list's end, or at a short read
  // What the segment marks once its stores are made: its records, the last one's offset, the end
  // of its bytes, and whether the pass ends with it.
  size_t segment_records_ = 0;
  std::optional<uint32_t> segment_last_;
  size_t segment_end_ = 0;
  bool segment_stops_ = false;
  bool done_ = false;

  std::vector<Worker> workers_;
  std::vector<pthread_t> worker_threads_;

  WholeListPass result_;
};

bool Pass::Allocated() {
  const auto segment = static_cast<size_t>(std::min(kSegmentBytes, list_size_ - position_));
  bytes_ = Allocate<uint8_t>(segment);
  offsets_ = Allocate<uint32_t>(segment / kBytesPerOffset + threads_ + 1);
  page_words_ = static_cast<size_t>((((target_size_ - 1) >> page_shift_) / 64) + 1);
  touched_ = Allocate<std::atomic<uint64_t>>(page_words_);
  if (bytes_ == nullptr || offsets_ == nullptr || touched_ == nullptr) return false;
  for (size_t word = 0; word < page_words_; ++word) touched_[word].store(0);
  populated_.assign(page_words_, 0);
  return true;
}

WholeListPass Pass::Run() {
  result_.list_end = position_;
  if (position_ >= list_size_ || threads_ == 0) return result_;
  target_size_ = target_.size();
  page_shift_ = target_.page_shift();
  if (target_size_ == 0) return result_;
  data_pages_ = target_.DataPages(kMostDataExtents);
  if (!Allocated() || !target_.BeginPass()) return result_;
  StartWorkers();
  chunks_.resize(threads_);
  barrier_ = std::make_unique<std::barrier<>>(static_cast<std::ptrdiff_t>(threads_));
  started_.store(1, std::memory_order_release);
  started_.notify_all();
  Work(0);
  for (const pthread_t thread : worker_threads_) pthread_join(thread, nullptr);
  std::optional<uint64_t> last;
  if (result_.records > 0) last = result_.last_offset;
  target_.EndPass(populated_, last);
  return result_;
}

// As many workers as can be started, up to the threads asked for, with small stacks: the pass
// keeps its data on the heap. They take no signal but those of their own faults, so that the
// process's other handlers run on the thread that installed them.
void Pass::StartWorkers() {
  sigset_t all_but_faults;
  sigset_t previous;
  sigfillset(&all_but_faults);
  for (const int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&all_but_faults, fault);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    threads_ = 1;
    return;
  }
  pthread_attr_setstacksize(&attributes, kWorkerStack);
  pthread_sigmask(SIG_SETMASK, &all_but_faults, &previous);
  workers_.reserve(threads_);
  for (unsigned index = 1; index < threads_; ++index) {
    workers_.push_back({this, index});
    pthread_t thread;
    if (pthread_create(&thread, &attributes, WorkerEntry, &workers_.back()) != 0) break;
    worker_threads_.push_back(thread);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  threads_ = static_cast<unsigned>(worker_threads_.size()) + 1;
}

void* Pass::WorkerEntry(void* worker) {
  const Worker& self = *static_cast<Worker*>(worker);
  // The barrier is made once every worker that could be started is.
  self.pass->started_.wait(0, std::memory_order_acquire);
  self.pass->Work(self.index);
  return nullptr;
}

// Every thread meets the others between the steps; the decisions read after a meeting are the
// same for all of them.
void Pass::Work(unsigned index) {
  for (;;) {
    if (index == 0) BeginSegment();
    Meet();
    if (done_) return;
    ReadPart(index);
    Meet();
    if (index == 0) SplitIntoChunks();
    Meet();
    if (done_) return;
    ParseChunk(index);
    Meet();
    if (index == 0) FindStop();
    Meet();
    MarkPages(index);
    Meet();
    PopulatePart(index);
    Meet();
    // Nothing of this segment is stored: the record-by-record way meets the refusal itself.
    if (populate_failed_.load(std::memory_order_relaxed)) return;
    StoreChunk(index);
    Meet();
    if (index == 0) CommitSegment();
  }
}

void Pass::BeginSegment() {
  if (position_ >= list_size_) {
    done_ = true;
    return;
  }
  read_length_ = static_cast<size_t>(std::min(kSegmentBytes, list_size_ - position_));
  read_end_.store(read_length_, std::memory_order_relaxed);
}

void Pass::ReadPart(unsigned index) {
  const size_t first = read_length_ * index / threads_;
  const size_t end = read_length_ * (index + 1) / threads_;
  size_t at = first;
  while (at < end) {
    const ssize_t got =
        pread(list_, bytes_.get() + at, end - at, static_cast<off_t>(position_ + at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    at += static_cast<size_t>(got);
  }
  // The bytes end at the first part read short: the list ended or failed there.
  if (at < end) {
    size_t current = read_end_.load(std::memory_order_relaxed);
    while (at < current && !read_end_.compare_exchange_weak(current, at)) {
    }
  }
}

// The chunks begin after a line feed, one for each thread, near equal parts of the bytes up to
// the last line feed; the segment's last line, unless the list ends there, begins the next one.
void Pass::SplitIntoChunks() {
  const size_t length = read_end_.load(std::memory_order_relaxed);
  last_segment_ = length < read_length_ || position_ + length >= list_size_;
  size_t usable = length;
  if (!last_segment_) {
    const void* const last_line_feed = memrchr(bytes_.get(), '\n', length);
    if (last_line_feed == nullptr) {
      done_ = true;
      return;
    }
    usable = static_cast<size_t>(static_cast<const uint8_t*>(last_line_feed) - bytes_.get()) + 1;
  }
  size_t start = 0;
  for (unsigned index = 0; index < threads_; ++index) {
    const size_t nominal = usable * index / threads_;
    if (index > 0 && nominal > start) {
      const void* const line_feed = memchr(bytes_.get() + nominal - 1, '\n', usable - nominal + 1);
      start = line_feed == nullptr
                  ? usable
                  : static_cast<size_t>(static_cast<const uint8_t*>(line_feed) - bytes_.get()) + 1;
    }
    Chunk& chunk = chunks_[index];
    chunk = Chunk{};
    chunk.start = start;
    chunk.offsets = offsets_.get() + start / kBytesPerOffset + index;
  }
  for (unsigned index = 0; index < threads_; ++index) {
    const size_t end = index + 1 < threads_ ? chunks_[index + 1].start : usable;
    chunks_[index].length = end - chunks_[index].start;
  }
}

// The chunk's plain records, up to the first whose mark the pass does not make.
void Pass::ParseChunk(unsigned index) {
  Chunk& chunk = chunks_[index];
  if (chunk.length == 0) return;
  const std::span<const uint8_t> bytes(bytes_.get() + chunk.start, chunk.length);
  const PlainParse parse = ParsePlainRecords(bytes, chunk.offsets, ChosenParseForm());
  size_t records = 0;
  while (records < parse.records && Writable(chunk.offsets[records])) ++records;
  chunk.records = records;
  chunk.stopped = records < parse.records || parse.end < chunk.length;
  if (records == parse.records) {
    chunk.parsed_end = parse.end;
    return;
  }
  // Each record is a line of its own.
  const uint8_t* line_end = bytes.data();
  for (size_t line = 0; line < records; ++line) {
    line_end = static_cast<const uint8_t*>(memchr(
                   line_end, '\n', static_cast<size_t>(bytes.data() + bytes.size() - line_end))) +
               1;
  }
  chunk.parsed_end = static_cast<size_t>(line_end - bytes.data());
}

// The pass's records end at the lowest stop over the chunks.
void Pass::FindStop() {
  segment_records_ = 0;
  segment_last_.reset();
  segment_stops_ = false;
  segment_end_ = threads_ == 0 ? 0 : chunks_[threads_ - 1].start + chunks_[threads_ - 1].length;
  for (Chunk& chunk : chunks_) {
    if (segment_stops_) {
      chunk.records = 0;
      continue;
    }
    segment_records_ += chunk.records;
    if (chunk.records > 0) segment_last_ = chunk.offsets[chunk.records - 1];
    if (chunk.stopped) {
      segment_stops_ = true;
      segment_end_ = chunk.start + chunk.parsed_end;
    }
  }
  if (last_segment_) segment_stops_ = true;
  TellProgress(result_.records + segment_records_, position_ + segment_end_);
}

void Pass::MarkPages(unsigned index) {
  const Chunk& chunk = chunks_[index];
  for (size_t record = 0; record < chunk.records; ++record) {
    const uint64_t page = chunk.offsets[record] >> page_shift_;
    const uint64_t bit = uint64_t{1} << (page % 64);
    std::atomic<uint64_t>& word = touched_[page / 64];
    if ((word.load(std::memory_order_relaxed) & bit) == 0) {
      word.fetch_or(bit, std::memory_order_relaxed);
    }
  }
}

// The pages not populated yet that the segment writes, in runs, each thread those of its part of
// the page range.
void Pass::PopulatePart(unsigned index) {
  const size_t first_word = page_words_ * index / threads_;
  const size_t end_word = page_words_ * (index + 1) / threads_;
  uint64_t run_start = 0;
  uint64_t run_end = 0;
  const auto flush = [&] {
    if (run_end == run_start) return true;
    if (target_.PopulateForPass(run_start, run_end - run_start) != 0) {
      populate_failed_.store(true, std::memory_order_relaxed);
      return false;
    }
    for (uint64_t page = run_start; page < run_end; ++page) {
      populated_[page / 64] |= uint64_t{1} << (page % 64);
    }
    run_start = run_end;
    return true;
  };
  for (size_t word = first_word; word < end_word; ++word) {
    uint64_t needed = touched_[word].load(std::memory_order_relaxed) & ~populated_[word];
    while (needed != 0) {
      const uint64_t page = word * 64 + static_cast<uint64_t>(std::countr_zero(needed));
      needed &= needed - 1;
      if (page != run_end) {
        if (!flush()) return;
        run_start = page;
      }
      run_end = page + 1;
    }
  }
  flush();
}

void Pass::StoreChunk(unsigned index) const {
  const Chunk& chunk = chunks_[index];
  target_.StoreForPass(std::span<const uint32_t>(chunk.offsets, chunk.records), byte_);
}

void Pass::CommitSegment() {
  result_.records += static_cast<uint32_t>(segment_records_);
  if (segment_last_) result_.last_offset = *segment_last_;
  position_ += segment_end_;
  result_.list_end = position_;
  done_ = segment_stops_ || TargetMapping::PassLostAPage();
  TellProgress(result_.records, position_);
}

void Pass::TellProgress(uint64_t records_parsed, uint64_t list_end) const {
  if (progress_ == nullptr) return;
  progress_->PassCounted({records_parsed, result_.records, list_end - list_start_});
}

// The CPUs that the cgroup of this process may use at most, its quota over its period in cpu.max
// at each level, rounded up; none where no level sets one.
std::optional<unsigned> CgroupCpus() {
  const auto read_file = [](const std::string& name) {
    std::string text;
    const int file = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(file, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(got));
    close(file);
    return text;
  };
  const std::string membership = read_file("/proc/self/cgroup");
  // Version 2's line: "0::/path".
  const size_t line = membership.starts_with("0::") ? 0 : membership.find("\n0::");
  if (line == std::string::npos) return std::nullopt;
  const size_t path_start = membership.find("::", line) + 2;
  std::string path = membership.substr(path_start, membership.find('\n', path_start) - path_start);
  std::optional<unsigned> cpus;
  for (;;) {
    const std::string limit = read_file("/sys/fs/cgroup" + path + "/cpu.max");
    // "max PERIOD" sets no quota: "max" reads as no number.
    char* quota_end = nullptr;
    const unsigned long long quota = std::strtoull(limit.c_str(), &quota_end, 10);
    const unsigned long long period = std::strtoull(quota_end, nullptr, 10);
    if (quota_end != limit.c_str() && quota > 0 && period > 0) {
      const auto level = static_cast<unsigned>(std::min<unsigned long long>(
          (quota + period - 1) / period, std::numeric_limits<unsigned>::max()));
      cpus = std::min(cpus.value_or(level), level);
    }
    if (path.empty() || path == "/") break;
    path.resize(path.rfind('/'));
  }
  return cpus;
}

unsigned AffinityCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

}  // namespace

WholeListPass MarkWholeList(int list_descriptor, uint64_t list_start, uint64_t list_size,
                            TargetMapping& target, uint8_t byte, unsigned threads,
                            PassProgress* progress) {
  Pass pass(list_descriptor, list_start, list_size, target, byte, std::max(threads, 1U), progress);
  return pass.Run();
}

unsigned PassThreads(std::optional<unsigned> asked, uint64_t list_size) {
  unsigned threads = AffinityCpus();
  if (const std::optional<unsigned> quota = CgroupCpus()) threads = std::min(threads, *quota);
  // -j sets the count, up to the CPUs there are: more threads than that only take turns.
  if (asked) return std::max(std::min(threads, *asked), 1U);
  const uint64_t worthwhile = std::max<uint64_t>(list_size / kListBytesPerThread, 1);
  return std::max(static_cast<unsigned>(std::min<uint64_t>(threads, worthwhile)), 1U);
}

}  // namespace veldrim
