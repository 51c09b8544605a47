#!/usr/bin/env bash
# Builds a Release veldrim with the benchmark tools in its own build directory and measures, in one
# run:
#   1. veldrim against the floor program on the same 1,000,000 random positions and the same
#      target, alternating the two, and the ratio of their median wall-clock times;
#   2. the peak resident memory of veldrim at 10,000, 1,000,000 and 10,000,000 records;
#   3. the reading-and-converting throughput of the position list reader, no writes (from the
#      reader micro-benchmark), and the conversion micro-benchmarks.
# Each figure is printed next to its target. Nothing here fails on a missed target: a benchmark is
# not a test.
#
# Environment: BENCH_BUILD_DIR (default: build-bench in the source tree), BENCH_ROUNDS (default
# 11: a shared virtual machine can vary by a quarter from one run to the next), BENCH_TARGET_SIZE in
# bytes (default 16 MiB).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
rounds=${BENCH_ROUNDS:-11}
target_size=${BENCH_TARGET_SIZE:-16777216}
records=1000000
memory_sizes=(10000 1000000 10000000)
work=$build/bench-run

# The in-memory platform comes with the tests' support library, which needs GoogleTest.
configure=(-DCMAKE_BUILD_TYPE=Release -DVELDRIM_BENCH=ON)
if [ -f /usr/include/gtest/gtest.h ] || [ -f /usr/local/include/gtest/gtest.h ]; then
  configure+=(-DVELDRIM_TESTS=ON)
else
  configure+=(-DVELDRIM_TESTS=OFF)
fi
cmake -S "$root" -B "$build" -G Ninja "${configure[@]}" >/dev/null
tools=(veldrim veldrim_floor veldrim_generate_list veldrim_measure_command)
# The micro-benchmarks exist only where Google Benchmark was found.
targets=$(ninja -C "$build" -t targets all)
micro=()
for benchmark in convert_benchmark reader_benchmark; do
  if grep -q "^$benchmark:" <<<"$targets"; then micro+=("$benchmark"); fi
done
cmake --build "$build" --target "${tools[@]}" "${micro[@]}" >/dev/null

veldrim=$build/veldrim
floor=$build/bench/floor
generate=$build/bench/generate_list
measure=$build/bench/measure_command

# Prints "key=value" of the result line of measure_command.
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }

# The median of the numbers given as arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# Runs a command in a directory under measure_command; prints its result line, fails on a non-zero
# exit code of the command.
measured() {
  local directory=$1
  shift
  local line
  if ! line=$("$measure" -C "$directory" "$@"); then
    echo "run failed: $*: $line" >&2
    exit 1
  fi
  printf '%s\n' "$line"
}

# A target file of the given size, all zero bytes.
make_target() { rm -f "$1" && truncate -s "$target_size" "$1"; }

verdict() { if awk "BEGIN {exit !($1)}"; then echo "met"; else echo "MISSED"; fi; }

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

echo "VELDRIM benchmarks"
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p;T;q' /proc/cpuinfo)"
echo "kernel: $(uname -sr)"
echo "build: $build (Release)"
echo

# 1. veldrim against the floor.
timing=$work/timing
mkdir -p "$timing"
"$generate" "$records" "$target_size" random "$timing/white.dat" "$timing/offsets.bin"
list_bytes=$(stat -c %s "$timing/white.dat")

# Both programs must leave the same file behind.
mkdir -p "$work/check"
cp "$timing/white.dat" "$work/check/white.dat"
make_target "$work/check/doom.wad"
make_target "$work/check/floor.wad"
measured "$work/check" "$veldrim" >/dev/null
measured "$work/check" "$floor" "$timing/offsets.bin" floor.wad >/dev/null
if ! cmp -s "$work/check/doom.wad" "$work/check/floor.wad"; then
  echo "veldrim and the floor left different targets behind" >&2
  exit 1
fi
rm -rf "$work/check"

# One target file for every run, made once at its full size so that no run extends it. One
# untimed run of each brings the list, the offsets and the target into the page cache, and each
# timed run starts after an fsync of the target: every run finds the same state, every page of
# the target cached and clean, every listed byte already 04h.
make_target "$timing/doom.wad"
measured "$timing" "$veldrim" >/dev/null
measured "$timing" "$floor" offsets.bin doom.wad >/dev/null

run_veldrim() {
  sync "$timing/doom.wad"
  measured "$timing" "$veldrim"
}
run_floor() {
  sync "$timing/doom.wad"
  measured "$timing" "$floor" offsets.bin doom.wad
}

veldrim_wall=() veldrim_user=() veldrim_system=()
floor_wall=() floor_user=() floor_system=()
# The ratio within each round: both runs of a round meet much the same machine.
paired=()
record_veldrim() {
  veldrim_wall+=("$(field "$1" wall_seconds)")
  veldrim_user+=("$(field "$1" user_seconds)")
  veldrim_system+=("$(field "$1" system_seconds)")
}
record_floor() {
  floor_wall+=("$(field "$1" wall_seconds)")
  floor_user+=("$(field "$1" user_seconds)")
  floor_system+=("$(field "$1" system_seconds)")
}

echo "1. veldrim against the floor: $records random positions over a $target_size-byte target"
echo "   position list: $list_bytes bytes; $rounds rounds, the order alternating (ABBA)"
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2 == 1)); then
    line=$(run_veldrim)
    record_veldrim "$line"
    line=$(run_floor)
    record_floor "$line"
  else
    line=$(run_floor)
    record_floor "$line"
    line=$(run_veldrim)
    record_veldrim "$line"
  fi
  paired+=("$(awk "BEGIN {printf \"%.3f\", ${veldrim_wall[-1]} / ${floor_wall[-1]}}")")
  printf '   round %2d: veldrim %.3f s, floor %.3f s, ratio %s\n' "$round" \
    "${veldrim_wall[-1]}" "${floor_wall[-1]}" "${paired[-1]}"
done
veldrim_median=$(median "${veldrim_wall[@]}")
floor_median=$(median "${floor_wall[@]}")
ratio=$(awk "BEGIN {printf \"%.3f\", $veldrim_median / $floor_median}")
printf '   veldrim: median %.3f s wall (user %.3f s, system %.3f s)\n' "$veldrim_median" \
  "$(median "${veldrim_user[@]}")" "$(median "${veldrim_system[@]}")"
printf '   floor:   median %.3f s wall (user %.3f s, system %.3f s)\n' "$floor_median" \
  "$(median "${floor_user[@]}")" "$(median "${floor_system[@]}")"
printf '   veldrim / floor: %s (ratio of the medians)    target: at most 1.10    %s\n' "$ratio" \
  "$(verdict "$ratio <= 1.10")"
printf '   median of the ratios within a round: %s\n' "$(median "${paired[@]}")"
echo

# 2. Peak resident memory.
echo "2. peak resident memory of veldrim (random positions over the same target size)"
peaks=()
for size in "${memory_sizes[@]}"; do
  directory=$work/memory-$size
  mkdir -p "$directory"
  "$generate" "$size" "$target_size" random "$directory/white.dat" "$directory/offsets.bin"
  make_target "$directory/doom.wad"
  line=$(measured "$directory" "$veldrim")
  peak=$(field "$line" peak_kilobytes)
  peaks+=("$peak")
  printf '   %9d records (%10d bytes of list): %5d KiB peak, %.3f s wall\n' "$size" \
    "$(stat -c %s "$directory/white.dat")" "$peak" "$(field "$line" wall_seconds)"
  rm -rf "$directory"
done
lowest=$(printf '%s\n' "${peaks[@]}" | sort -n | head -1)
highest=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
spread=$(awk "BEGIN {printf \"%.1f\", 100 * ($highest - $lowest) / $lowest}")
printf '   spread: %s %%    target: within 10 %%    %s\n' "$spread" \
  "$(verdict "$spread <= 10")"
printf '   highest: %d KiB    target: below 5 MB (4882 KiB)    %s\n' "$highest" \
  "$(verdict "$highest < 4882")"
echo

# 3. Reading and converting, no writes.
echo "3. reading and converting the position list, no writes (reader micro-benchmark,"
echo "   100,000 records, median of 5 repetitions)"
if [[ " ${micro[*]} " == *" reader_benchmark "* ]]; then
  json=$work/reader.json
  "$build/bench/reader_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$json" 2>/dev/null
  # The name and bytes_per_second of each median: one key per line in the JSON report.
  sed -n 's/^ *"\(name\|bytes_per_second\)": "\{0,1\}\([^",]*\)"\{0,1\},\{0,1\}$/\1 \2/p' "$json" |
    awk '$1 == "name" { name = $2 } $1 == "bytes_per_second" && name ~ /_median$/ {
           sub(/_median$/, "", name); print name, $2 }' |
    while read -r name rate; do
      megabytes=$(awk "BEGIN {printf \"%.1f\", $rate / 1e6}")
      case $name in
        ReadThroughSimulatedDos*) how="in-memory platform, reads are copies" ;;
        *) how="host platform, one read() per 512 bytes" ;;
      esac
      printf '   %-40s %7s MB/s  (%s)    target: at least 200 MB/s    %s\n' "$name" "$megabytes" \
        "$how" "$(verdict "$megabytes >= 200")"
    done
else
  echo "   not built: Google Benchmark was not found"
fi
echo

if [[ " ${micro[*]} " == *" convert_benchmark "* ]]; then
  echo "ConvertNumericField on single fields:"
  "$build/bench/convert_benchmark" --benchmark_min_time=0.2 2>/dev/null | sed -n 's/^Convert/   Convert/p'
fi
