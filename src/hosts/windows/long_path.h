#pragma once

#include <string>

namespace veldrim {

// `path`, relative to the working directory or absolute, in the form that Win32's file calls take
// at any length: the full path made from it after the prefix \\?\ (\\?\UNC\ for a share), which
// lifts the MAX_PATH limit. A path in that form already, or one that names a device (\\.\NUL for
// "NUL"), is left so; one that has no full path is given back as it is, for the call that uses it
// to refuse.
std::wstring LongPath(const std::wstring& path);

}  // namespace veldrim
