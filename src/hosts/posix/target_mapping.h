#pragma once

#include <sys/stat.h>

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
// caller's pwrite, whose errno then decides as it always did: a position past the size the file
// had when it was mapped, a page the file system cannot provide (a full disk or quota, a
// read-only snapshot), and every write once the mapping is given up.
//
// Another process may shrink the file at any moment. A store into a page wholly past the new end
// faults, and the fault is caught; but a store into the page that straddles the new end, past
// that end, lands in the page cache and vanishes without a trace. So every write (a store, or the
// caller's pwrite) goes into a log, and the file's size is checked (one fstat) before each host
// read that may wait, whenever the log is full, before a write that would grow the file past the
// size expected while a store is logged, and before the file is given up; a fault is a shrink
// found too. Once the file is found smaller than the writes made it, the mapping is given
// up for good, and where a store since the last check may have vanished, every logged write is
// made again by pwrite, in order: the result is the pwrite path's with the shrink moved to the
// last check, a moment at which it may have happened (that check found the size whole). Where
// none may have, the writes stand as the pwrite path's would at the moments they were made. No
// mark is lost: the only store that can vanish silently is one into the straddling page; it is in
// the log until the next check, and every check that finds the file smaller writes it again. The
// check before a read that waits ends the window there, so that a shrink while a FIFO list waits
// for its writer is found with no write in its window.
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
  // or where the bus-error signal is blocked.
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

 private:
  TargetMapping(int descriptor, uint8_t* base, uint64_t size, uint64_t data_end, int page_shift);

  // 0 where the file still has the size that the writes made it; else GiveUp.
  int Check();
  // Another process shrank the file: the mapping goes, and where a store since the last check may
  // have vanished every logged write is made again by pwrite, in order. 0, or the errno of the
  // first that was refused (the rest are not made).
  int GiveUp();
  bool StoreMayHaveVanished(uint64_t size_found) const;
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
  // The writes that the log takes before the next check: none once one is due.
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
