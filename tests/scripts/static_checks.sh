#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy over every source file of src/, with the compile
# database of a build directory configured for the purpose with the presets of CMakePresets.json,
# and fails on any finding. The Windows host's sources are parsed as the mingw-w64 cross build
# compiles them, with that build's compile database (configured in the subdirectory windows/),
# when the cross compiler is installed; the DOS host's, and the source of its fault-staging test
# build, as its 16-bit build compiles them (subdirectory dos/).
#
#   VELDRIM_TIDY_BUILD_DIR  where to configure (default: a temporary directory, removed after)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

"$root/tests/scripts/ensure_packages.sh" clang clang-tidy lld llvm cmake ninja-build

if [ -n "${VELDRIM_TIDY_BUILD_DIR:-}" ]; then
  build=$VELDRIM_TIDY_BUILD_DIR
else
  build=$(mktemp -d)
  trap 'rm -rf "$build"' EXIT
fi
# Only the compile database is needed: nothing is built. clang parses the code as it would
# compile it.
cmake -S "$root" --preset release -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVELDRIM_FUZZ=OFF >/dev/null

mapfile -t files < <(find "$root/src" -name '*.cc' -not -path '*/hosts/windows/*' -not -path '*/hosts/dos/*' |
  sort)
log=$build/clang-tidy.log
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=1

cmake -S "$root" --preset dos -B "$build/dos" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The fault-staging test build's own source, in tests/dos, is parsed with its definitions too.
mapfile -t dos_files < <(find "$root/src/hosts/dos" "$root/tests/dos" -name '*.cc' | sort)
printf '%s\n' "${dos_files[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build/dos" --quiet >>"$log" 2>&1 || status=1
files+=("${dos_files[@]}")

mingw=x86_64-w64-mingw32-g++-posix
if command -v "$mingw" >/dev/null; then
  cmake -S "$root" --preset windows -B "$build/windows" -DVELDRIM_TESTS=OFF -DVELDRIM_BENCH=OFF \
    -DVELDRIM_FUZZ=OFF >/dev/null
  mapfile -t windows_files < <(find "$root/src/hosts/windows" -name '*.cc' | sort)
  # clang takes the target's C++ library from the cross compiler; its own headers stand in for
  # GCC's compiler intrinsics, which it cannot parse.
  library=$(dirname "$("$mingw" -print-libgcc-file-name)")/include/c++
  printf '%s\n' "${windows_files[@]}" |
    xargs -P "$(nproc)" -n 1 clang-tidy -p "$build/windows" --quiet \
      --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-Wno-unknown-warning-option \
      --extra-arg=-nostdinc++ --extra-arg=-isystem"$library" \
      --extra-arg=-isystem"$library/x86_64-w64-mingw32" >>"$log" 2>&1 || status=1
  files+=("${windows_files[@]}")
else
  echo "static checks: $mingw not installed; src/hosts/windows left out"
fi
findings=$(grep -cE '(warning|error): ' "$log" || true)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  grep -vE '^[0-9]+ (warning|error)s? (generated|treated as errors)\.$' "$log"
  echo "static checks: ${#files[@]} files, $findings findings"
  exit 1
fi
echo "static checks: ${#files[@]} files, 0 findings"
