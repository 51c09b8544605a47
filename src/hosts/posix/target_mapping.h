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
// read-only snapshot), and every write after a store has faulted (the file was truncated by
// another process). Write-back errors of the stored pages are the kernel's to keep, as they are
// for pwrite: a store cannot report them.
class TargetMapping {
 public:
  // The mapping of the regular file open for writing on `descriptor`, named `file` and described
  // by `status`; null where the file is not to be mapped: another kind of file, an empty one, one
  // whose owner may not read it, one on a file system outside the local ones known to keep shared
  // mappings and writes alike, or where the same file cannot be opened again for reading and
  // writing.
  static std::unique_ptr<TargetMapping> Map(int descriptor, const std::string& file,
                                            const struct stat& status);

  TargetMapping(const TargetMapping&) = delete;
  TargetMapping& operator=(const TargetMapping&) = delete;
  ~TargetMapping();

  // Whether the file open on `descriptor` lies on one of the local file systems that keep shared
  // mappings and writes alike: ext2/3/4, xfs, btrfs, tmpfs, f2fs.
  static bool OnMappableFileSystem(int descriptor);

  // Stores `byte` at `offset` of the file; false where the caller must write it itself.
  bool Store(uint64_t offset, uint8_t byte);

 private:
  TargetMapping(uint8_t* base, uint64_t size, int page_shift);

  // The store alone; false where the caller must write the byte itself.
  bool StoreInMapping(uint64_t offset, uint8_t byte);
  // Makes the page writable ahead of the store, so that the file system allocates it where a
  // failure is an error code and not a signal.
  bool Populate(uint64_t page);
  void Unmap();

  uint8_t* base_;
  uint64_t size_;   // 0 once unmapped
  int page_shift_;  // the page size is 1 << page_shift_
  // One bit per page each: written once and twice by the caller's pwrite; populated for stores.
  std::vector<uint64_t> written_once_;
  std::vector<uint64_t> written_twice_;
  std::vector<uint64_t> populated_;
};

}  // namespace veldrim
