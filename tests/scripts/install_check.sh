#!/usr/bin/env bash
# Builds and installs veldrim as a user would. A configure that cannot find GoogleTest or Google
# Benchmark must say what it leaves out. The release preset (CMakePresets.json), which the README
# gives for installing, must build the program and nothing else, and install it stripped with its
# manual page.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

configure_log=$work/configure.log
cmake -S "$root" --preset default -B "$work/without-libraries" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$configure_log"
if ! grep -q 'veldrim: left out the tests (GoogleTest not found), the micro-benchmarks' \
  "$configure_log"; then
  cat "$configure_log"
  echo "install check: the configure did not say what it left out"
  exit 1
fi

build=$work/release
cmake -S "$root" --preset release -B "$build" >/dev/null
cmake --build "$build" >/dev/null
# Everything built that can run, outside CMake's own checks of the compiler.
built=$(find "$build" -path "$build/CMakeFiles" -prune -o -type f -perm -u+x -printf '%P\n' | sort)
if [ "$built" != veldrim ]; then
  printf '%s\n' "$built"
  echo "install check: the release build built more than veldrim"
  exit 1
fi
cmake --install "$build" --strip --prefix "$work/installed" >/dev/null
for file in bin/veldrim share/man/man1/veldrim.1 share/bash-completion/completions/veldrim; do
  [ -f "$work/installed/$file" ] || { echo "install check: $file not installed"; exit 1; }
done
if readelf -S "$work/installed/bin/veldrim" | grep -q '\.symtab'; then
  echo "install check: the installed program is not stripped"
  exit 1
fi
"$work/installed/bin/veldrim" --version
echo "install check: passed"
