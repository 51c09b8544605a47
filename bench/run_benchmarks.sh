#!/usr/bin/env bash
# Builds a Release veldrim with the benchmark tools in its own build directory and measures, in one
# run:
#   1. veldrim against the floor program (one pwrite per mark) on the same list and the same
#      target, alternating the two, and the ratio of their median wall-clock times, for three
#      workloads: 1,000,000 random positions over a 16 MiB target, 1,000,000 sequential ones over
#      it, and 10,000 random positions over a fresh sparse 2 GiB target;
#   2. the resident memory of veldrim at 10,000, 1,000,000 and 10,000,000 records: anonymous
#      memory and mapped file pages sampled while it runs, and the peak of all together;
#   3. the reading-and-converting throughput of the position list reader, no writes (from the
#      reader micro-benchmark), and the conversion micro-benchmarks;
#   4. what the check of the list for misread fields costs a run on the 1,000,000-record list:
#      the first pass alone, and both passes, against a veldrim without the check when
#      BENCH_UNCHECKED_VELDRIM names one.
# Each figure is printed next to its target. Nothing here fails on a missed target: a benchmark is
# not a test.
#
# Environment: BENCH_BUILD_DIR (default: build-bench in the source tree), BENCH_ROUNDS (default
# 11: a shared virtual machine can vary by a quarter from one run to the next), BENCH_TARGET_SIZE in
# bytes (default 16 MiB), BENCH_SPARSE_SIZE in bytes (default 2 GiB less one byte, the largest
# position), BENCH_UNCHECKED_VELDRIM (a veldrim built without the check of the list, such as one
# of the tree before it; without it section 4 compares the two passes only).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
rounds=${BENCH_ROUNDS:-11}
target_size=${BENCH_TARGET_SIZE:-16777216}
sparse_size=${BENCH_SPARSE_SIZE:-2147483647}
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

# A target file of the given size, all zero bytes (a hole).
make_target() { rm -f "$1" && truncate -s "$2" "$1"; }

verdict() { if awk "BEGIN {exit !($1)}"; then echo "met"; else echo "MISSED"; fi; }

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

echo "VELDRIM benchmarks"
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p;T;q' /proc/cpuinfo)"
echo "kernel: $(uname -sr)"
echo "build: $build (Release)"
echo "file system of the scratch directory: $(stat -f -c %T "$work")"
echo

# 1. veldrim against the floor.
#
# compare NAME RECORDS ORDER TARGET_SIZE FRESH TARGET GOAL: one workload, ABBA for the rounds.
# With FRESH=no both use the same target file, made once at its full size so that no run extends
# it; one untimed run of each brings the list, the offsets and the target into the page cache, and
# each timed run starts after a sync of the target: every run finds the same state, every page of
# the target cached and clean, every listed byte already 04h. With FRESH=yes every timed run gets
# a new target that is one hole (untimed, with a sync of its file system, which is still freeing
# the one before), so that every mark lands in a page not yet allocated.
compare() {
  local name=$1 records=$2 order=$3 size=$4 fresh=$5 target=$6 goal=$7
  local timing=$work/timing
  rm -rf "$timing"
  mkdir -p "$timing"
  "$generate" "$records" "$size" "$order" "$timing/white.dat" "$timing/offsets.bin"

  # Both programs must leave the same file behind.
  make_target "$timing/doom.wad" "$size"
  make_target "$timing/floor.wad" "$size"
  measured "$timing" "$veldrim" >/dev/null
  measured "$timing" "$floor" offsets.bin floor.wad >/dev/null
  if ! cmp -s "$timing/doom.wad" "$timing/floor.wad"; then
    echo "veldrim and the floor left different targets behind ($name)" >&2
    exit 1
  fi
  rm -f "$timing/floor.wad"

  prepare() {
    if [ "$fresh" = yes ]; then
      # The file system finishes with the target removed before the run starts.
      make_target "$timing/doom.wad" "$size" && sync -f "$timing/doom.wad"
    else
      sync "$timing/doom.wad"
    fi
  }
  run_veldrim() { prepare && measured "$timing" "$veldrim"; }
  run_floor() { prepare && measured "$timing" "$floor" offsets.bin doom.wad; }

  local veldrim_wall=() veldrim_user=() veldrim_system=()
  local floor_wall=() floor_user=() floor_system=()
  # The ratio within each round: both runs of a round meet much the same machine.
  local paired=() line round
  echo "1. veldrim against the floor: $name"
  echo "   $records $order positions over a $size-byte target$([ "$fresh" = yes ] && echo ", a fresh hole for every run")"
  echo "   position list: $(stat -c %s "$timing/white.dat") bytes; $rounds rounds, the order alternating (ABBA)"
  for ((round = 1; round <= rounds; round++)); do
    local first=veldrim second=floor
    if ((round % 2 == 0)); then first=floor second=veldrim; fi
    for program in $first $second; do
      line=$("run_$program")
      if [ "$program" = veldrim ]; then
        veldrim_wall+=("$(field "$line" wall_seconds)")
        veldrim_user+=("$(field "$line" user_seconds)")
        veldrim_system+=("$(field "$line" system_seconds)")
      else
        floor_wall+=("$(field "$line" wall_seconds)")
        floor_user+=("$(field "$line" user_seconds)")
        floor_system+=("$(field "$line" system_seconds)")
      fi
    done
    paired+=("$(awk "BEGIN {printf \"%.4f\", ${veldrim_wall[-1]} / ${floor_wall[-1]}}")")
    printf '   round %2d: veldrim %.4f s, floor %.4f s, ratio %s\n' "$round" \
      "${veldrim_wall[-1]}" "${floor_wall[-1]}" "${paired[-1]}"
  done
  local veldrim_median floor_median ratio
  veldrim_median=$(median "${veldrim_wall[@]}")
  floor_median=$(median "${floor_wall[@]}")
  ratio=$(awk "BEGIN {printf \"%.4f\", $veldrim_median / $floor_median}")
  printf '   veldrim: median %.4f s wall (user %.4f s, system %.4f s)\n' "$veldrim_median" \
    "$(median "${veldrim_user[@]}")" "$(median "${veldrim_system[@]}")"
  printf '   floor:   median %.4f s wall (user %.4f s, system %.4f s)\n' "$floor_median" \
    "$(median "${floor_user[@]}")" "$(median "${floor_system[@]}")"
  printf '   veldrim / floor: %s (ratio of the medians)    target: at most %s    %s' "$ratio" \
    "$target" "$(verdict "$ratio <= $target")"
  if [ -n "$goal" ]; then
    printf '    goal: %s    %s' "$goal" "$(verdict "$ratio <= $goal")"
  fi
  printf '\n   median of the ratios within a round: %s\n\n' "$(median "${paired[@]}")"
  rm -rf "$timing"
}

compare "random positions" 1000000 random "$target_size" no 0.10 0.05
compare "sequential positions" 1000000 sequential "$target_size" no 0.10 0.05
compare "positions spread over a sparse target" 10000 random "$sparse_size" yes 1.00 ""

# 2. Resident memory.
echo "2. resident memory of veldrim (random positions over a $target_size-byte target), sampled"
echo "   every millisecond while it runs"
anonymous=()
for size in "${memory_sizes[@]}"; do
  directory=$work/memory-$size
  mkdir -p "$directory"
  "$generate" "$size" "$target_size" random "$directory/white.dat" "$directory/offsets.bin"
  make_target "$directory/doom.wad" "$target_size"
  if ! line=$("$measure" -C "$directory" -m "$veldrim"); then
    echo "run failed: $veldrim: $line" >&2
    exit 1
  fi
  anonymous+=("$(field "$line" rss_anon_kilobytes)")
  printf '   %9d records (%10d bytes of list): anonymous %5d KiB, file pages %6d KiB,' "$size" \
    "$(stat -c %s "$directory/white.dat")" "${anonymous[-1]}" "$(field "$line" rss_file_kilobytes)"
  printf ' shared %6d KiB; peak of all %6d KiB; %.3f s wall\n' \
    "$(field "$line" rss_shmem_kilobytes)" "$(field "$line" peak_kilobytes)" \
    "$(field "$line" wall_seconds)"
  rm -rf "$directory"
done
lowest=$(printf '%s\n' "${anonymous[@]}" | sort -n | head -1)
highest=$(printf '%s\n' "${anonymous[@]}" | sort -n | tail -1)
spread=$(awk "BEGIN {printf \"%.1f\", 100 * ($highest - $lowest) / $lowest}")
printf '   anonymous memory spread: %s %%    target: within 10 %%    %s\n' "$spread" \
  "$(verdict "$spread <= 10")"
printf '   anonymous memory highest: %d KiB    target: at most 5 MB (4882 KiB)    %s\n' \
  "$highest" "$(verdict "$highest <= 4882")"
echo "   (file pages are the target's pages mapped for the marks: at most the target's size)"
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
        ReadThroughSimulatedDos*) how="in-memory platform, reads are copies" target=500 ;;
        ReadThroughHost*) how="host platform, 64 KiB host reads" target=400 ;;
        *) how="the whole run in memory, marks included; no target" target= ;;
      esac
      if [ -n "$target" ]; then
        printf '   %-40s %7s MB/s  (%s)    target: at least %s MB/s    %s\n' "$name" \
          "$megabytes" "$how" "$target" "$(verdict "$megabytes >= $target")"
      else
        printf '   %-40s %7s MB/s  (%s)\n' "$name" "$megabytes" "$how"
      fi
    done
else
  echo "   not built: Google Benchmark was not found"
fi
echo

if [[ " ${micro[*]} " == *" convert_benchmark "* ]]; then
  echo "ConvertNumericField on single fields:"
  "$build/bench/convert_benchmark" --benchmark_min_time=0.2 2>/dev/null | sed -n 's/^Convert/   Convert/p'
fi

# 4. The check of the list. The 1,000,000 random positions of the first workload as generated (CR LF
# lines) take only the first pass over the list's bytes; the same list with a tab after its first
# record's second value takes the second pass as well, the program's own reading of the whole list
# without writes, since a tab could join digits (this one joins none, and the run goes on). Each
# list has its own target, made as in the first workload; the variants take turns, in a rotating
# order, for the rounds.
echo
echo "4. the check of the list for misread fields: 1,000,000 random positions over a"
echo "   $target_size-byte target, $rounds rounds, the order rotating"
unchecked=${BENCH_UNCHECKED_VELDRIM:-}
check=$work/check
for list in plain tab; do
  mkdir -p "$check/$list"
  "$generate" 1000000 "$target_size" random "$check/$list/white.dat" "$check/offsets.bin"
  make_target "$check/$list/doom.wad" "$target_size"
done
{ printf '1,0\t\r\n'; cat "$check/plain/white.dat"; } >"$check/tab/white.dat.new"
mv "$check/tab/white.dat.new" "$check/tab/white.dat"
variants=("$veldrim plain" "$veldrim tab")
if [ -n "$unchecked" ]; then variants+=("$unchecked plain" "$unchecked tab"); fi
declare -A walls
for variant in "${variants[@]}"; do
  read -r program list <<<"$variant"
  measured "$check/$list" "$program" >/dev/null  # untimed: the caches
  walls[$variant]=""
done
for ((round = 0; round < rounds; round++)); do
  count=${#variants[@]}
  for ((step = 0; step < count; step++)); do
    variant=${variants[(round + step) % count]}
    read -r program list <<<"$variant"
    sync "$check/$list/doom.wad"
    line=$(measured "$check/$list" "$program")
    walls[$variant]+=" $(field "$line" wall_seconds)"
  done
done
wall_median() {
  local times
  read -ra times <<<"${walls[$1]}"
  median "${times[@]}"
}
# The median of the ratios within a round of the first variant's time to the second's: the
# variants of a round meet much the same machine.
paired_median() {
  local first second ratios=() index
  read -ra first <<<"${walls[$1]}"
  read -ra second <<<"${walls[$2]}"
  for index in "${!first[@]}"; do
    ratios+=("$(awk "BEGIN {printf \"%.4f\", ${first[index]} / ${second[index]}}")")
  done
  median "${ratios[@]}"
}
plain=$(wall_median "$veldrim plain")
tab=$(wall_median "$veldrim tab")
printf '   CR LF list, the first pass alone:           median %.4f s\n' "$plain"
printf '   a tab in the first record, both passes:     median %.4f s\n' "$tab"
printf '   both passes / the first pass alone:         %.4f; median within a round %s\n' \
  "$(awk "BEGIN {printf \"%.4f\", $tab / $plain}")" \
  "$(paired_median "$veldrim tab" "$veldrim plain")"
if [ -n "$unchecked" ]; then
  unchecked_plain=$(wall_median "$unchecked plain")
  unchecked_tab=$(wall_median "$unchecked tab")
  printf '   without the check, the same lists:          medians %.4f s / %.4f s\n' \
    "$unchecked_plain" "$unchecked_tab"
  printf '   with the check / without, CR LF list:       %.4f; median within a round %s\n' \
    "$(awk "BEGIN {printf \"%.4f\", $plain / $unchecked_plain}")" \
    "$(paired_median "$veldrim plain" "$unchecked plain")"
  printf '   with the check / without, a tab in it:      %.4f; median within a round %s\n' \
    "$(awk "BEGIN {printf \"%.4f\", $tab / $unchecked_tab}")" \
    "$(paired_median "$veldrim tab" "$unchecked tab")"
else
  echo "   (set BENCH_UNCHECKED_VELDRIM to a veldrim without the check to compare with it)"
fi
rm -rf "$check"
