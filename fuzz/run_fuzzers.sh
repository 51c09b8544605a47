#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build directory of their own and runs each for a
# bounded time, starting from a copy of its committed seed corpus (the committed one is never
# written to). Fails when a fuzzer reports a crash, a sanitizer finding, a failed check or a hang;
# the input that caused it is left under the build directory and its path printed.
#
#   VELDRIM_FUZZ_BUILD_DIR  build directory (default: build-fuzz at the top of the tree)
#   VELDRIM_FUZZ_SECONDS    time per fuzzer (default: 50)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELDRIM_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${VELDRIM_FUZZ_SECONDS:-50}
fuzzers=(convert_numeric_field_fuzzer whole_run_fuzzer)

# clang's libFuzzer and sanitizer run-times come with libclang-rt-14-dev.
"$root/tests/scripts/ensure_packages.sh" clang cmake ninja-build libclang-rt-14-dev

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRIM_FUZZ=ON -DVELDRIM_TESTS=OFF -DVELDRIM_BENCH=OFF \
  -DVELDRIM_SANITIZE=OFF >/dev/null
cmake --build "$build" --target "${fuzzers[@]}"

status=0
for fuzzer in "${fuzzers[@]}"; do
  work=$build/fuzz-run/$fuzzer
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  cp "$root/fuzz/corpus/$fuzzer/"* "$work/corpus/"
  echo "== $fuzzer: ${seconds}s"
  if "$build/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" \
    >"$work/log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/log" || true
  else
    status=1
    echo "$fuzzer found a fault; the log ends:"
    tail -n 40 "$work/log"
    ls "$work/findings"/* 2>/dev/null | sed 's/^/  input: /' || true
  fi
done
if [ "$status" -eq 0 ]; then
  echo "fuzzing: 0 findings"
fi
exit "$status"
