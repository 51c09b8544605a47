#!/usr/bin/env bash
# Builds and installs veldrim as a user without the test libraries would: a plain configure that
# cannot find GoogleTest or Google Benchmark must say what it leaves out, build, and install the
# program stripped and its manual page.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

configure_log=$work/configure.log
cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$configure_log"
if ! grep -q 'veldrim: left out the tests (GoogleTest not found), the micro-benchmarks' \
  "$configure_log"; then
  cat "$configure_log"
  echo "install check: the configure did not say what it left out"
  exit 1
fi
cmake --build "$work/build" --target veldrim >/dev/null
cmake --install "$work/build" --strip --prefix "$work/installed" >/dev/null
for file in bin/veldrim share/man/man1/veldrim.1; do
  [ -f "$work/installed/$file" ] || { echo "install check: $file not installed"; exit 1; }
done
if readelf -S "$work/installed/bin/veldrim" | grep -q '\.symtab'; then
  echo "install check: the installed program is not stripped"
  exit 1
fi
"$work/installed/bin/veldrim" --version
echo "install check: passed"
