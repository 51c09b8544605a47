#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veldrim {

// A file opened for writing, mapped shared so that a one-byte write inside it is a store into the
// page cache instead of a system call. Whatever the mapping cannot take safely is left to the
// caller's pwrite, whose errno then decides as it always did: a position past the size the file
// had when it was mapped, a page the file system cannot provide (a full disk or quota, a
// read-only snapshot), and every write once the mapping is given up.
//
// The file is mapped only while the host holds a write lease on it, which the kernel grants to
// the only open of a file. Another process that opens or truncates the file must first break the
// lease and waits until it is released; the lease signal's handler gives the mapping up before it
// releases the lease, so no store can reach a page after a change made elsewhere. A file system
// that stops taking writes (shut down, or read-only after an error) cannot refuse a store into a
// page already populated: the caller's pwrite meets it after each host read that may have waited
// (one of a FIFO or device, a refill of a read-ahead), and before the file is given up the last
// byte stored is written once more by pwrite, whose errno tells. Write-back errors of the stored
// pages are the kernel's to keep, as they are for pwrite.
class TargetMapping {
 public:
  // Whether the file open on `descriptor` and described by `status` is one to map: a regular,
  // non-empty file whose owner may read it, on one of the local file systems that keep shared
  // mappings and writes alike.
  static bool Wanted(int descriptor, const struct stat& status);

  // Where `descriptor` is open for writing only on `file`, and the file is one to map, puts an
  // open of the same file for reading and writing in its place (same descriptor number), as a
  // shared writable mapping needs. It must come before the file is locked: the locks belong to the
  // open that they were taken on. Nothing changes where the file cannot be opened so.
  static void OpenForMapping(int descriptor, const std::string& file, const struct stat& status);

  // The mapping of the file open for reading and writing on `descriptor`; null where it is not to
  // be mapped, where it is not open for reading and writing, where another file is mapped already,
  // where the lease or bus-error signal is blocked, or where no write lease is granted (another
  // open of the file, here or elsewhere, a process that may not take one, leases turned off).
  static std::unique_ptr<TargetMapping> Map(int descriptor, const struct stat& status);

  TargetMapping(const TargetMapping&) = delete;
  TargetMapping& operator=(const TargetMapping&) = delete;
  ~TargetMapping();

  // Whether the file open on `descriptor` lies on one of the local file systems that keep shared
  // mappings and writes alike: ext2/3/4, xfs, btrfs, tmpfs, f2fs.
  static bool OnMappableFileSystem(int descriptor);

  // Stores `byte` at `offset` of the file; false where the caller must write it itself. Without
  // `may_store` the write is counted but left to the caller.
  bool Store(uint64_t offset, uint8_t byte, bool may_store);

  // The caller writes the file itself now: its answer is the file system's for the stores made
  // before as well.
  void NoteWrite() const;

  // 0, or the errno with which the file system refused to take the last byte stored again when
  // the mapping was given up: the failure of the caller's next write, or of the close.
  int TakeFailure();

  // Gives the mapping up before the descriptor is closed: 0, or the errno with which the file
  // system refused the last byte stored.
  int Release();

 private:
  TargetMapping(int descriptor, uint8_t* base, uint64_t size, int page_shift);

  // The store alone; false where the caller must write the byte itself.
  bool StoreInMapping(uint64_t offset, uint8_t byte, bool may_store);
  // Makes the page writable ahead of the store, so that the file system allocates it where a
  // failure is an error code and not a signal.
  bool Populate(uint64_t page);
  void Unmap();

  int descriptor_;
  uint8_t* base_;
  uint64_t size_;   // 0 once unmapped
  int page_shift_;  // the page size is 1 << page_shift_
  int failure_ = 0;
  // One bit per page each: written once and twice by the caller's pwrite; populated for stores.
  std::vector<uint64_t> written_once_;
  std::vector<uint64_t> written_twice_;
  std::vector<uint64_t> populated_;
};

}  // namespace veldrim
