#pragma once

#include <string>

#include "hosts/hosted/host_files.h"

namespace veldrim {

// The ways to copy a file's bytes, fastest first: a reflink that shares the blocks until either
// file changes (FICLONE), a copy inside the kernel (copy_file_range), reads and writes. The last
// two copy the stretches that hold data and leave the holes between them holes.
enum class CopyMethod { kReflink, kKernelCopy, kReadAndWrite };

// Where the copy is built until it is whole, best first: in a file that no name leads to
// (O_TMPFILE), under a temporary name beside the copy's (kTemporarySuffix and six random
// characters added to it), or under the copy's own name, where the file system can give neither
// of the others their final name without replacing an entry.
enum class CopyPlace { kUnnamed, kTemporaryName, kFinalName };
inline constexpr char kTemporarySuffix[] = ".partial-";

// Copies the regular file open as `source` (for writing only, perhaps) into a new file at `copy`;
// no entry there is replaced or followed, one that is there already or appears before the copy
// is whole included. The bytes are read through another open of `source_name`, which must lead
// to the same file. The copy's permission bits are the source's (the set-user and set-group bits
// left out, as its owner may differ), and its bytes and its name are on the disk before this
// returns: `copy` never names less than the whole. Each method from `first` on and each place
// from `place` on is tried in turn where the one before it is not supported. A copy that fails
// is removed, and so is one that a signal ending the process interrupts; one that cannot be
// caught (SIGKILL) leaves nothing of an unnamed copy, but the file under a temporary name, or
// under the copy's own in the last place. With `unless_empty`, an empty source is not copied.
FileCopy CopyToNewFile(int source, const std::string& source_name, const std::string& copy,
                       bool unless_empty, CopyMethod first = CopyMethod::kReflink,
                       CopyPlace place = CopyPlace::kUnnamed);

}  // namespace veldrim
