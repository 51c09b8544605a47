#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy over every source file of src/, with the compile
# database of a build directory configured for the purpose, and fails on any finding.
#
#   VELDRIM_TIDY_BUILD_DIR  where to configure (default: a temporary directory, removed after)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/tests/ensure_packages.sh" clang clang-tidy cmake ninja-build

if [ -n "${VELDRIM_TIDY_BUILD_DIR:-}" ]; then
  build=$VELDRIM_TIDY_BUILD_DIR
else
  build=$(mktemp -d)
  trap 'rm -rf "$build"' EXIT
fi
# Only the compile database is needed: nothing is built. clang parses the code as it would
# compile it.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DVELDRIM_TESTS=OFF -DVELDRIM_BENCH=OFF -DVELDRIM_FUZZ=OFF >/dev/null

mapfile -t files < <(find "$root/src" -name '*.cc' | sort)
log=$build/clang-tidy.log
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=1
findings=$(grep -cE '(warning|error): ' "$log" || true)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  grep -vE '^[0-9]+ (warning|error)s? (generated|treated as errors)\.$' "$log"
  echo "static checks: ${#files[@]} files, $findings findings"
  exit 1
fi
echo "static checks: ${#files[@]} files, 0 findings"
