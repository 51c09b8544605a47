#pragma once

#include <string>

#include "hosts/tool/host_files.h"

namespace veldrim {

// The ways to copy a file's bytes, fastest first: a reflink that shares the blocks until either
// file changes (FICLONE), a copy inside the kernel (copy_file_range), reads and writes.
enum class CopyMethod { kReflink, kKernelCopy, kReadAndWrite };

// Copies the regular file open as `source` (for writing only, perhaps) into a new file at `copy`,
// made with O_EXCL and O_NOFOLLOW, so that no entry there is replaced or followed. The bytes are
// read through another open of `source_name`, which must lead to the same file. The copy's
// permission bits are the source's (the set-user and set-group bits left out, as its owner may
// differ), and its bytes are on the disk before this returns. Each method from `first` on is
// tried in turn where the one before it is not supported; a copy that fails is removed. With
// `unless_empty`, an empty source is not copied.
FileCopy CopyToNewFile(int source, const std::string& source_name, const std::string& copy,
                       bool unless_empty, CopyMethod first = CopyMethod::kReflink);

}  // namespace veldrim
