#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veldrim {

// A file opened for writing, mapped shared so that a one-byte write inside it is a store into the
// page cache instead of a system call. Whatever the mapping cannot take safely is left to the
// caller's pwrite, whose errno then decides as it does for an unmapped file: a position past the
// size the file had when it was mapped, a page the file system cannot provide (a full disk or
// quota, a read-only snapshot), and every write once the mapping is given up.
//
// Another process may change the file's size at any moment. A store into a page wholly past a new
// end faults, and the fault is caught; but a store into the page that straddles the new end, past
// that end, lands in the page cache and vanishes without a trace, at once or when the file grows
// again and the kernel zeroes that page's tail. So every write (a store, or the caller's pwrite)
// goes into a log, and the file is checked before each host read that may wait, whenever the log is
// full, before a write that would grow the file past the size expected while a store is logged,
// after a few dozen writes of the caller's while the watch is armed, and before the file is given
// up; a fault is a change found too. A check finds a change where the size (one fstat) is smaller
// than the writes made it, or where the watch on the file holds an event of another process or has
// overflowed: the kernel queues an event for every write to the file and every change of its size,
// stamped with the process that made it, and it never merges events of two processes, so a shrink
// undone before the check still shows. Only a store can vanish, so the watch is armed (the file
// marked, then checked) before the first store after a check: a change before the arming is in the
// size that check reads, or was undone before any store it could make vanish. A file whose size
// cannot be watched so is not mapped, and one that cannot be marked is given up at its first store.
//
// No change escapes the check after it. The size is read after a full fence, the queue after the
// size. A vanished store came after the shrink that cut its page (one before it went with the
// cut, as a pwrite would), so the fstat sees that shrink's size, or a later one: where the file
// was grown again meanwhile, the growth waited for the inode's lock, which the shrink held until
// its event was queued, and the read of the queue, which takes the queue's lock after the fstat,
// finds that event (had it taken the lock before the event was queued, its release would have
// ordered the fstat before the growth whose size it read).
//
// Once a change is found the mapping is given up for good, and the size is read once more. A
// write that must have come before the change stands as made, with every write before it: the
// caller's write at or past that size (it had made the file longer), or a store into a page
// wholly past it (it did not fault). Where a store follows the last of these, it may have
// vanished, and every write after that last one is made again by pwrite, in order: the result is
// the pwrite path's with the change placed just after it, a moment at which it may have happened.
// Where no store follows it, the writes stand as the pwrite path's would at the moments they were
// made. The check before a read that waits ends the window there, so that a change while a FIFO
// list waits for its writer is found with no write in its window.
//
// A file system that stops taking writes (shut down, or read-only after an error) cannot refuse a
// store into a page already populated: the caller's pwrite meets it after each host read that
// may have waited, and before the file is given up, where a store came after the last pwrite, the
// byte now at the last offset stored is written there once more by pwrite, whose errno tells.
// Write-back errors of the stored pages are the kernel's to keep, as they are for pwrite.
class TargetMapping {
 public:
  // The mapping of the regular file open for writing on `descriptor`, named `file` and described
  // by `status`; null where the file is not to be mapped: another kind of file, an empty one, one
  // whose owner may not read it, one on a file system outside the local ones known to keep shared
  // mappings and writes alike, where the same file cannot be opened again for reading and writing,
  // where the kernel offers no watch on its size (fanotify, Linux 5.13 or later for a user other
  // than the superuser), or where the bus-error signal is blocked.
  static std::unique_ptr<TargetMapping> Map(int descriptor, const std::string& file,
                                            const struct stat& status);

  TargetMapping(const TargetMapping&) = delete;
  TargetMapping& operator=(const TargetMapping&) = delete;
  ~TargetMapping();

  // Whether the file open on `descriptor` lies on one of the local file systems that keep shared
  // mappings and writes alike: ext2/3/4, xfs, btrfs, tmpfs, f2fs.
  static bool OnMappableFileSystem(int descriptor);

  // How a one-byte write offered to the mapping ended.
  struct Stored {
    bool done = false;  // the byte is in the file
    // Else, where not 0, the errno that fails the write (a write made again was refused), and
    // the write is not made; where 0, the caller writes the byte itself and calls Written.
    int error_number = 0;
  };

  // Offers the write of `byte` at `offset`.
  Stored Store(uint64_t offset, uint8_t byte);

  // Stores `byte` at the offsets in turn, each as Store would on its short way, up to the first
  // that Store would not take so: the count stored. That offset is the caller's to offer to Store,
  // which tells what becomes of it; where its page was lost under the store, the mapping is given
  // up here already, and that Store fails with the refusal of a write made again, if any.
  size_t StoreRun(std::span<const uint32_t> offsets, uint8_t byte);

  // The caller wrote `byte` at `offset` itself, after a Store that left it the write.
  void Written(uint64_t offset, uint8_t byte);

  // Before a host read that may wait (of a device or FIFO, or a refill of a read-ahead): the size
  // is checked, so that a shrink while it waits is found after all the writes before it (a
  // refusal of a write made again then fails the next Store, or the Release), and the caller
  // makes the next write, so that a file system that stopped taking writes meanwhile refuses it
  // at the same mark as without the mapping.
  void BeforeHostRead();

  // Gives the mapping up (before the descriptor is closed, or before a write that the mapping does
  // not take): 0, or the errno with which the file system refused a write made again.
  int Release();

  // A pass: many stores, made on several threads at once, outside the log, into pages populated
  // for it first. It begins with a check and the watch armed, as before any store, and ends with
  // a check, at which every store of the pass counts as made before a change that it finds: the
  // pass's stores are a range of records known to the caller, so none of them is logged and none
  // is made again. A fault under a store in any thread drops that store, as under StoreRun.
  // The pass's populate of every page that it writes stands in for the caller's write after a
  // host read: a file system that stopped taking writes refuses the populate.
  //
  // Begins a pass: false where there is to be none (the mapping is given up, a refusal is
  // pending, or the file cannot be armed), and nothing is stored.
  bool BeginPass();
  // The size mapped, and the page size as a shift: the pass stores below that size only.
  uint64_t size() const { return size_; }
  int page_shift() const { return page_shift_; }
  // The pages known to hold data, one bit each: all of them up to the first hole, and past it
  // those of the first `most_extents` extents of data that SEEK_DATA and SEEK_HOLE find (the rest
  // are taken for holes). Empty where the file holds data up to its end. The caller's file
  // position is left where it was.
  std::vector<uint64_t> DataPages(size_t most_extents) const;
  // Populates the `count` pages from `first_page` for writing: 0, or the errno of the refusal.
  // Safe on several threads at once.
  int PopulateForPass(uint64_t first_page, uint64_t count) const;
  // Stores `byte` at each of the offsets, which lie below size() in pages populated for the pass.
  // Safe on several threads at once.
  void StoreForPass(std::span<const uint32_t> offsets, uint8_t byte) const;
  // Whether a page was lost under the pass's stores so far (another process shrank the file).
  static bool PassLostAPage();
  // Ends the pass, which populated the pages whose bits `populated` holds, its last record's
  // offset `last_offset` where it stored any: the size is checked, and where another process
  // changed the file (or a page was lost) the mapping is given up, with no write made again.
  void EndPass(const std::vector<uint64_t>& populated, std::optional<uint64_t> last_offset);

 private:
  TargetMapping(int descriptor, int watch, uint8_t* base, uint64_t size, uint64_t data_end,
                int page_shift);

  // 0 where the file still has the size that the writes made it; else GiveUp.
  int Check();
  // Before a store where the watch is not armed: the file is marked, and checked. 0, or the errno
  // of a write made again that was refused.
  int Arm();
  // Another process changed the file: the mapping goes, and the logged writes from the one that
  // FirstToWriteAgain names are made again by pwrite, in order. 0, or the errno of the first that
  // was refused (the rest are not made).
  int GiveUp();
  // The first logged write to make again, where the file is `size_found` long now: the one after
  // the last that must have come before the change, where a store follows it; else none (the
  // count logged).
  size_t FirstToWriteAgain(uint64_t size_found) const;
  bool WrittenByCaller(size_t entry) const;
  void ClearLog();
  // Store off its short way: outside a populated page, or where a check is due. Kept out of line,
  // so that the short way saves no registers for it.
  [[gnu::noinline]] Stored StoreOtherwise(uint64_t offset, uint8_t byte);
  // The store into a populated page, and its entry in the log.
  Stored StoreIntoPage(uint64_t offset, uint8_t byte);
  // Makes the page writable ahead of the store, so that the file system allocates it where a
  // failure is an error code and not a signal: 0, or the errno of the refusal.
  int Populate(uint64_t page);
  // Writes the byte now at `offset`, inside the file, there again by pwrite: 0 or its errno.
  int ConfirmStore(uint64_t offset);
  void Unmap();

  int descriptor_;
  // The fanotify queue of the file's writes and changes of size; -1 once unmapped.
  int watch_;
  // The file is marked in the watch, so that its changes queue events: from the first store after
  // a check on, until a check that finds many writes of the caller's.
  bool armed_ = false;
  pid_t own_process_;
  uint8_t* base_;
  uint64_t size_;   // 0 once unmapped
  int page_shift_;  // the page size is 1 << page_shift_
  // The pages before the file's first hole, as it was when it was mapped: they hold data already.
  uint64_t data_pages_;
  // What the writes so far make the size at least: the mapped size, or the end of a pwrite past it.
  uint64_t expected_size_;
  // The writes since the last check, in order, each its offset above its byte, and one bit for
  // each that tells whether the caller made it (else it is a store).
  std::unique_ptr<uint64_t[]> log_;
  std::unique_ptr<uint64_t[]> written_by_caller_;
  size_t logged_ = 0;
  size_t caller_writes_logged_ = 0;
  // The writes that the log takes before the next check: none once one is due, or where the watch
  // is not armed.
  size_t room_;
  // The offset of the last write before the last check, where it was a store.
  std::optional<uint64_t> last_store_;
  // A host read that may have waited came since the last write.
  bool read_since_write_ = false;
  // The refusal of a write made again at a check before a host read, for the next Store.
  int pending_failure_ = 0;
  // One bit per page each: written once and twice by the caller's pwrite; populated for stores.
  std::vector<uint64_t> written_once_;
  std::vector<uint64_t> written_twice_;
  std::vector<uint64_t> populated_;
};

}  // namespace veldrim
