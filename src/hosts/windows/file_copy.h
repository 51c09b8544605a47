#pragma once

#include <windows.h>

#include <string>

#include "hosts/hosted/host_files.h"

namespace veldrim {

// Copies the file open as `source`, read again through `source_file`, which must lead to the same
// file, into a new file `copy` with its attributes. The copy is made under a temporary name beside
// `copy` ("COPY.XXXXXXXX.tmp", eight hexadecimal digits), marked for deletion until it is whole
// and on the disk, so that a process that ends meanwhile, however it ends, leaves none of it; it
// then takes its name without replacing an entry. A console control event (Ctrl-C, Ctrl-Break)
// met while it takes its name waits until it has one.
FileCopy CopyToNewFile(HANDLE source, const std::wstring& source_file, const std::wstring& copy,
                       bool unless_empty);

// The console control handler of a copy. The copy that meets the event never takes its name, so
// none of it is left when the process ends; it returns FALSE so that the handlers after this one
// end the process.
BOOL WINAPI KeepCopyUnnamedOnControl(DWORD event);

}  // namespace veldrim
