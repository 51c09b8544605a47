#!/usr/bin/env bash
# Builds a Release veldrim with the benchmark tools in its own build directory and measures, in one
# run:
#   1. veldrim beside its peers on the same list and the same target, the programs alternating
#      within each round: the floor program (one pwrite per mark), the ideal program (bench/ideal.c:
#      one read of the list, a scalar parse, the marked pages populated in runs, plain stores) and
#      what a user might write instead (bench/numpy_marks.py). Workloads: 1,000,000 random
#      positions over a 16 MiB target, 1,000,000 sequential ones over it, 10,000,000 random ones
#      over a 256 MiB target, 10,000 random positions over a fresh sparse 2 GiB target, and with
#      BENCH_HUGE=1 also 100,000,000 random ones over a 1 GiB target. For each: the median time of
#      every program, and veldrim's time over each peer's as the median of the ratios within a
#      round;
#   2. the resident memory of veldrim at 10,000, 1,000,000 and 10,000,000 records (and
#      100,000,000 with BENCH_HUGE=1): anonymous memory and mapped file pages sampled while it
#      runs, and the peak of all together;
#   3. the reading-and-converting throughput of the position list reader, no writes (from the
#      reader micro-benchmark), and the conversion micro-benchmarks;
#   4. the start-up: an empty list, veldrim beside a statically linked "hello" (bench/hello.c).
#   5. what the check of the list for misread fields costs a run on the 1,000,000-record list:
#      the first pass alone, and both passes, against a veldrim without the check when
#      BENCH_UNCHECKED_VELDRIM names one;
#   6. the one-pass path in one sitting: today's veldrim, this one with the pass switched off, with
#      -j 1 and with its default threads, beside the limit program (bench/limit.c) on 1 and 8
#      threads, on fresh targets, with the medians of the ratios within a round.
#   7. --explain beside the dry run it makes, on 1,000,000 random positions, its lines thrown away.
# The arguments name the sections to run (peers, memory, reader, startup, check, limit, explain; all when
# none is named); --quick takes fewer rounds.
# Each figure is printed next to its target. Nothing here fails on a missed target: a benchmark is
# not a test.
#
# Environment: BENCH_BUILD_DIR (default: build-bench in the source tree), BENCH_ROUNDS (default
# 11: a shared virtual machine can vary by a quarter from one run to the next; the 256 MiB workload
# takes BENCH_LARGE_ROUNDS, default 5, and the 1 GiB one BENCH_HUGE_ROUNDS, default 3),
# BENCH_TARGET_SIZE in bytes (default 16 MiB), BENCH_SPARSE_SIZE in bytes (default 2 GiB less one
# byte, the largest position), BENCH_STARTUP_RUNS (default 200 of each program), BENCH_HUGE=1 for
# the 100,000,000-record figures (some 4.5 GB of scratch space and 20 minutes more). The numpy
# script runs with a python3 that has numpy, else Debian's with python3-numpy, installed when
# missing; without it the script is left out, said once.
# BENCH_UNCHECKED_VELDRIM: a veldrim built without the check of the list, such as one of the
# tree before it; without it section 5 compares the two passes only. BENCH_TODAY_VELDRIM names
# today's veldrim for section 6, else it is built from BENCH_TODAY_REVISION (default: the tree
# before the one-pass path).
set -euo pipefail

quick=0
sections=()
for argument in "$@"; do
  case $argument in
    --quick) quick=1 ;;
    peers | memory | reader | startup | check | limit | explain) sections+=("$argument") ;;
    *)
      echo "usage: run_benchmarks.sh [--quick] [peers|memory|reader|startup|check|limit|explain]..." >&2
      exit 2
      ;;
  esac
done
# Whether the section was asked for: every one when none was named.
wanted() { [ ${#sections[@]} -eq 0 ] || [[ " ${sections[*]} " == *" $1 "* ]]; }

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
if [ "$quick" = 1 ]; then
  rounds=${BENCH_ROUNDS:-5}
  large_rounds=${BENCH_LARGE_ROUNDS:-3}
  startup_runs=${BENCH_STARTUP_RUNS:-50}
else
  rounds=${BENCH_ROUNDS:-11}
  large_rounds=${BENCH_LARGE_ROUNDS:-5}
  startup_runs=${BENCH_STARTUP_RUNS:-200}
fi
huge_rounds=${BENCH_HUGE_ROUNDS:-3}
target_size=${BENCH_TARGET_SIZE:-16777216}
sparse_size=${BENCH_SPARSE_SIZE:-2147483647}
huge=${BENCH_HUGE:-0}
memory_sizes=(10000 1000000 10000000)
if [ "$huge" = 1 ]; then memory_sizes+=(100000000); fi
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
# The micro-benchmarks exist only where Google Benchmark was found, the C programs only where a C
# compiler (and for the hello, the static C library) was.
targets=$(ninja -C "$build" -t targets all)
built() { grep -q "^$1:" <<<"$targets"; }
micro=()
for benchmark in convert_benchmark reader_benchmark; do
  if built "$benchmark"; then micro+=("$benchmark"); fi
done
for program in veldrim_ideal veldrim_limit veldrim_hello; do
  if built "$program"; then tools+=("$program"); fi
done
cmake --build "$build" --target "${tools[@]}" "${micro[@]}" >/dev/null

veldrim=$build/veldrim
floor=$build/bench/floor
ideal=$build/bench/ideal
limit=$build/bench/limit
hello=$build/bench/hello
generate=$build/bench/generate_list
measure=$build/bench/measure_command
numpy_script=$root/bench/numpy_marks.py

# The numpy script's interpreter: the first python3 that has numpy, else Debian's once
# python3-numpy is installed.
numpy_python=
find_numpy() {
  local candidate
  for candidate in "$(command -v python3 || true)" /usr/bin/python3; do
    if [ -n "$candidate" ] && "$candidate" -c 'import numpy' 2>/dev/null; then
      numpy_python=$candidate
      return 0
    fi
  done
  return 1
}
if ! find_numpy; then
  if "$root/tests/scripts/ensure_packages.sh" python3-numpy >"$build/numpy-install.log" 2>&1; then
    find_numpy || true
  fi
fi

# The programs measured side by side, veldrim first.
peers=(veldrim floor)
if [ -x "$ideal" ]; then peers+=(ideal); fi
if [ -n "$numpy_python" ]; then peers+=(numpy); fi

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

# Runs one of the peers in DIRECTORY, on the list white.dat there (the floor on the same positions
# in offsets.bin) and the target TARGET (veldrim's is always doom.wad), under measure_command.
run_program() {
  local directory=$1 program=$2 target=$3
  case $program in
    veldrim) measured "$directory" "$veldrim" ;;
    floor) measured "$directory" "$floor" offsets.bin "$target" ;;
    ideal) measured "$directory" "$ideal" white.dat "$target" ;;
    numpy) measured "$directory" "$numpy_python" "$numpy_script" white.dat "$target" ;;
  esac
}

# A target file of the given size, all zero bytes (a hole).
make_target() { rm -f "$1" && truncate -s "$2" "$1"; }

verdict() { if awk "BEGIN {exit !($1)}"; then echo "met"; else echo "MISSED"; fi; }

# Whether the file system of the scratch directory has the given number of bytes free.
room_for() { [ "$(df --output=avail -B1 "$work" | tail -1)" -ge "$1" ]; }

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

echo "VELDRIM benchmarks"
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p;T;q' /proc/cpuinfo)"
echo "kernel: $(uname -sr)"
echo "build: $build (Release)"
echo "file system of the scratch directory: $(stat -f -c %T "$work")"
if [ ! -x "$ideal" ]; then
  echo "the ideal program is left out: it was not built (no C compiler)"
fi
if [ -n "$numpy_python" ]; then
  numpy_version=$("$numpy_python" -c 'import numpy; print(numpy.__version__)')
  echo "numpy script: $numpy_python, numpy $numpy_version"
else
  echo "the numpy script is left out: no python3 with numpy, and python3-numpy could not be" \
    "installed"
fi
echo

if wanted peers; then
  # 1. veldrim beside its peers.
  #
  # compare NAME RECORDS ORDER TARGET_SIZE FRESH ROUNDS TARGET GOAL: one workload, the peers in turn
  # within a round, the order reversed every other round (ABBA). TARGET and GOAL, when given, are the
  # figures that veldrim / floor should meet. Before the timed rounds every program patches a target
  # of its own, which must come out the same as veldrim's, one program at a time; that also brings
  # the programs, the list and the offsets into the page cache. With FRESH=no all timed runs then
  # use veldrim's target, made at its full size so that no run extends it, after a sync of it: every
  # run finds the same state, every page of the target cached and clean, every listed byte already
  # 04h. With FRESH=yes every timed run gets a new target that is one hole (untimed, with a sync of
  # its file system, which is still freeing the one before), so that every mark lands in a page not
  # yet allocated.
  compare() {
    local name=$1 records=$2 order=$3 size=$4 fresh=$5 count=$6 target=$7 goal=$8
    local timing=$work/timing
    echo "1. veldrim beside its peers: $name"
    echo "   $records $order positions over a $size-byte target$([ "$fresh" = yes ] &&
      echo ", a fresh hole for every run")"
    # The list (at most 15 bytes a record) and its offsets, and two targets at a time.
    local needed=$((records * 19 + 100000000))
    if [ "$fresh" = yes ]; then
      needed=$((needed + 2 * records * 4096))
    else
      needed=$((needed + 2 * size))
    fi
    if ! room_for "$needed"; then
      echo "   left out: it needs about $((needed / 1000000)) MB of free scratch space"
      echo
      return
    fi
    rm -rf "$timing"
    mkdir -p "$timing"
    "$generate" "$records" "$size" "$order" "$timing/white.dat" "$timing/offsets.bin"

    make_target "$timing/doom.wad" "$size"
    measured "$timing" "$veldrim" >/dev/null
    local program
    for program in "${peers[@]:1}"; do
      make_target "$timing/$program.wad" "$size"
      run_program "$timing" "$program" "$program.wad" >/dev/null
      if ! cmp -s "$timing/doom.wad" "$timing/$program.wad"; then
        echo "veldrim and $program left different targets behind ($name)" >&2
        exit 1
      fi
      rm -f "$timing/$program.wad"
    done

    prepare() {
      if [ "$fresh" = yes ]; then
        # The file system finishes with the target removed before the run starts.
        make_target "$timing/doom.wad" "$size" && sync -f "$timing/doom.wad"
      else
        sync "$timing/doom.wad"
      fi
    }

    # Each program's times, and veldrim's time over each peer's within a round, where both runs
    # meet much the same machine; space-separated lists.
    local -A wall=() user=() system=() ratios=()
    local round line index
    echo "   position list: $(stat -c %s "$timing/white.dat") bytes; $count rounds of ${peers[*]}," \
      "the order reversed every other round"
    for ((round = 1; round <= count; round++)); do
      local sequence=("${peers[@]}")
      if ((round % 2 == 0)); then
        sequence=()
        for ((index = ${#peers[@]} - 1; index >= 0; index--)); do sequence+=("${peers[index]}"); done
      fi
      local -A this=()
      for program in "${sequence[@]}"; do
        line=$(prepare && run_program "$timing" "$program" doom.wad)
        this[$program]=$(field "$line" wall_seconds)
        wall[$program]+="${this[$program]} "
        user[$program]+="$(field "$line" user_seconds) "
        system[$program]+="$(field "$line" system_seconds) "
      done
      local text
      text=$(printf '   round %2d:' "$round")
      for program in "${peers[@]}"; do
        text+=$(printf ' %s %.4f s,' "$program" "${this[$program]}")
      done
      echo "${text%,}"
      for program in "${peers[@]:1}"; do
        ratios[$program]+="$(awk "BEGIN {printf \"%.4f\", ${this[veldrim]} / ${this[$program]}}") "
      done
    done

    echo "   medians, wall-clock (processor time):"
    for program in "${peers[@]}"; do
      # Word splitting of the lists is meant.
      # shellcheck disable=SC2086
      printf '     %-8s %8.4f s (user %.4f s, system %.4f s)\n' "$program" \
        "$(median ${wall[$program]})" "$(median ${user[$program]})" "$(median ${system[$program]})"
    done
    echo "   veldrim over each peer, the median of the ratios within a round:"
    local ratio
    for program in "${peers[@]:1}"; do
      # shellcheck disable=SC2086
      ratio=$(median ${ratios[$program]})
      case $program in
        floor)
          printf '     veldrim / floor  %8.4f' "$ratio"
          if [ -n "$target" ]; then
            printf '    target: at most %s    %s' "$target" "$(verdict "$ratio <= $target")"
          fi
          if [ -n "$goal" ]; then
            printf '    goal: %s    %s' "$goal" "$(verdict "$ratio <= $goal")"
          fi
          printf '\n'
          ;;
        ideal) printf '     veldrim / ideal  %8.4f\n' "$ratio" ;;
        numpy)
          printf '     veldrim / numpy  %8.4f    (the numpy script takes %.2f times as long)\n' \
            "$ratio" "$(awk "BEGIN {print 1 / $ratio}")"
          ;;
      esac
    done
    echo
    rm -rf "$timing"
  }

  compare "random positions" 1000000 random "$target_size" no "$rounds" 0.10 0.05
  compare "sequential positions" 1000000 sequential "$target_size" no "$rounds" 0.10 0.05
  compare "random positions over 256 MiB" 10000000 random 268435456 no "$large_rounds" "" ""
  compare "positions spread over a sparse target" 10000 random "$sparse_size" yes "$rounds" 1.10 ""
  if [ "$huge" = 1 ]; then
    compare "random positions over 1 GiB" 100000000 random 1073741824 no "$huge_rounds" "" ""
  fi
fi

if wanted memory; then
  # 2. Resident memory.
  echo "2. resident memory of veldrim (random positions over a $target_size-byte target), sampled"
  echo "   every millisecond while it runs"
  anonymous=()
  for size in "${memory_sizes[@]}"; do
    directory=$work/memory-$size
    if ! room_for $((size * 15 + 2 * target_size + 100000000)); then
      printf '   %9d records: left out, too little free scratch space\n' "$size"
      continue
    fi
    mkdir -p "$directory"
    "$generate" "$size" "$target_size" random "$directory/white.dat" /dev/null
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
fi

if wanted reader; then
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
  echo
fi

if wanted startup; then
  # 4. Start-up.
  echo "4. start-up: veldrim on an empty list and an empty target beside a statically linked hello,"
  echo "   $startup_runs runs of each, alternating (ABBA)"
  if [ -x "$hello" ]; then
    directory=$work/startup
    mkdir -p "$directory"
    : >"$directory/white.dat"
    : >"$directory/doom.wad"
    if readelf -l "$veldrim" | grep -q 'program interpreter'; then
      echo "   veldrim is linked dynamically"
    elif readelf -h "$veldrim" | grep -q 'DYN'; then
      echo "   veldrim is linked statically, a static PIE"
    else
      echo "   veldrim is linked statically"
    fi
    # An empty run says nothing: a warning of the run-time would show here.
    if ! said=$(cd "$directory" && "$veldrim" 2>&1) || [ -n "$said" ]; then
      echo "   veldrim on an empty list: $said" >&2
      exit 1
    fi
    veldrim_wall=() hello_wall=() paired=()
    for ((run = 1; run <= startup_runs; run++)); do
      order=(veldrim hello)
      if ((run % 2 == 0)); then order=(hello veldrim); fi
      for program in "${order[@]}"; do
        # The hello's one line goes to measure_command's standard error.
        if [ "$program" = veldrim ]; then
          veldrim_wall+=("$(field "$(measured "$directory" "$veldrim")" wall_seconds)")
        else
          hello_wall+=("$(field "$(measured "$directory" "$hello" 2>/dev/null)" wall_seconds)")
        fi
      done
      paired+=("$(awk "BEGIN {printf \"%.4f\", ${veldrim_wall[-1]} / ${hello_wall[-1]}}")")
    done
    ratio=$(median "${paired[@]}")
    printf '   veldrim: median %.5f s wall; hello: median %.5f s wall\n' \
      "$(median "${veldrim_wall[@]}")" "$(median "${hello_wall[@]}")"
    printf '   veldrim / hello: %s (the median of the ratios within a round)    target: at most 1.3' \
      "$ratio"
    printf '    %s\n' "$(verdict "$ratio <= 1.3")"
    if command -v valgrind >/dev/null; then
      # Valgrind's count of the instructions of one run, the run-time's included.
      instructions() {
        (cd "$directory" && valgrind --tool=lackey "$1" 2>&1 >/dev/null) |
          sed -n 's/^==[0-9]*== *guest instrs: *//p'
      }
      echo "   instructions of one run (valgrind): veldrim $(instructions "$veldrim")," \
        "hello $(instructions "$hello")"
    fi
  else
    echo "   not built: no static C library for the hello"
  fi
fi

if wanted check; then
  # 5. The check of the list. The 1,000,000 random positions of the first workload as generated (CR LF
  # lines) take only the first pass over the list's bytes; the same list with a tab after its first
  # record's second value takes the second pass as well, the program's own reading of the whole list
  # without writes, since a tab could join digits (this one joins none, and the run goes on). Each
  # list has its own target, made as in the first workload; the variants take turns, in a rotating
  # order, for the rounds.
  echo
  echo "5. the check of the list for misread fields: 1,000,000 random positions over a"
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
fi

# 6. The one-pass path beside the limit program, in one sitting: today's veldrim (built from
# BENCH_TODAY_REVISION, the tree before the one-pass path), this tree's veldrim with the pass
# switched off, with -j 1 and with its default threads, and the limit program (bench/limit.c) on
# 1 thread and on 8 (or the machine's cores, if fewer). Every run gets a fresh target, made
# untimed: a copy of a written template, so that every page holds data and is cached and clean, or
# a fresh hole for the sparse workload, each followed by a sync of its file system. Within a round
# the programs run one after the other, the order reversed every other round; the ratios are taken
# within a round and their median printed.
if wanted limit; then
  echo
  echo "6. the one-pass path beside the limit program, in one sitting"
  today_revision=${BENCH_TODAY_REVISION:-d86a6f5f1ed199b7272e31184f044a36ce1307e1}
  if [ "$(nproc)" -lt 8 ]; then sitting_threads=$(nproc); else sitting_threads=8; fi
  if [ "$quick" = 1 ]; then
    small_rounds=5 middle_rounds=3 large_rounds=1 startup_rounds=31
  else
    small_rounds=11 middle_rounds=5 large_rounds=3 startup_rounds=101
  fi

  # Today's veldrim: BENCH_TODAY_VELDRIM, else built from the revision, else this tree's.
  today_source=
  if [ -n "${BENCH_TODAY_VELDRIM:-}" ]; then
    today=$BENCH_TODAY_VELDRIM
    echo "   today's veldrim: $today"
  elif git -C "$root" rev-parse -q --verify "$today_revision^{commit}" >/dev/null 2>&1; then
    today_source=$build/today-source
    rm -rf "$today_source"
    mkdir -p "$today_source"
    git -C "$root" archive "$today_revision" | tar -x -C "$today_source"
    cmake -S "$today_source" -B "$build/today" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELDRIM_TESTS=OFF -DVELDRIM_BENCH=OFF >/dev/null
    cmake --build "$build/today" --target veldrim >/dev/null
    today=$build/today/veldrim
    echo "   today's veldrim: built from $(git -C "$root" rev-parse --short "$today_revision")"
  else
    today=$veldrim
    echo "   today's veldrim: this tree's (revision $today_revision is not in the repository)"
  fi

  sitting_programs=(today off)
  if "$veldrim" --help 2>&1 | grep -q -- '--jobs'; then
    sitting_programs+=(j1)
  else
    echo "   veldrim -j 1 is left out: this veldrim has no --jobs"
  fi
  sitting_programs+=(default)
  sitting_limits=()
  if [ -x "$limit" ]; then
    sitting_limits=(limit1 limitN)
  else
    echo "   the limit program is left out: it was not built (no C compiler)"
  fi
  declare -A sitting_label=([today]=today [off]=off [j1]=j1 [default]=default [limit1]=limit1
    [limitN]=limit$sitting_threads)
  # The ratios taken within each round: the first program's time over the second's.
  sitting_pairs=(off/today default/today today/default j1/limit1 default/limitN)
  declare -A sitting_times=() sitting_ratios=()

  # Runs one program of the sitting in DIRECTORY on white.dat and doom.wad there.
  sitting_run() {
    local directory=$1
    case $2 in
      today) measured "$directory" "$today" ;;
      off) VELDRIM_WHOLE_LIST_PASS=off measured "$directory" "$veldrim" ;;
      j1) measured "$directory" "$veldrim" -j 1 ;;
      default) measured "$directory" "$veldrim" ;;
      limit1) measured "$directory" "$limit" -t 1 ;;
      limitN) measured "$directory" "$limit" -t "$sitting_threads" ;;
    esac
  }

  # A fresh doom.wad in DIRECTORY of the KIND (dense: a copy of template.wad; sparse: one hole of
  # SIZE bytes; empty), its file system synced.
  fresh_target() {
    rm -f "$1/doom.wad"
    case $2 in
      dense) cp "$1/template.wad" "$1/doom.wad" ;;
      sparse) truncate -s "$3" "$1/doom.wad" ;;
      empty) : >"$1/doom.wad" ;;
    esac
    sync -f "$1/doom.wad"
  }

  # sitting_workload KEY NAME RECORDS SIZE KIND ROUNDS PROGRAM...: one workload of random
  # positions. Each program first runs once untimed, and its target must come out as the first
  # program's.
  sitting_workload() {
    local key=$1 name=$2 records=$3 size=$4 kind=$5 count=$6
    shift 6
    local programs=("$@") directory=$work/sitting
    local needed=$((records * 15 + 100000000))
    if [ "$kind" = dense ]; then needed=$((needed + 3 * size)); fi
    if ! room_for "$needed"; then
      echo "   $name: left out, it needs about $((needed / 1000000)) MB of free scratch space"
      return
    fi
    rm -rf "$directory"
    mkdir -p "$directory"
    if [ "$records" -gt 0 ]; then
      "$generate" "$records" "$size" random "$directory/white.dat" /dev/null
    else
      : >"$directory/white.dat"
    fi
    if [ "$kind" = dense ]; then head -c "$size" /dev/zero >"$directory/template.wad"; fi
    local program
    for program in "${programs[@]}"; do
      fresh_target "$directory" "$kind" "$size"
      sitting_run "$directory" "$program" >/dev/null
      if [ "$program" = "${programs[0]}" ]; then
        mv "$directory/doom.wad" "$directory/expected.wad"
      elif ! cmp -s "$directory/doom.wad" "$directory/expected.wad"; then
        echo "$program and ${programs[0]} left different targets behind ($name)" >&2
        exit 1
      fi
    done
    rm -f "$directory/expected.wad"

    local round index pair
    for ((round = 1; round <= count; round++)); do
      local sequence=("${programs[@]}")
      if ((round % 2 == 0)); then
        sequence=()
        for ((index = ${#programs[@]} - 1; index >= 0; index--)); do
          sequence+=("${programs[index]}")
        done
      fi
      local -A this=()
      local line numerator denominator
      for program in "${sequence[@]}"; do
        fresh_target "$directory" "$kind" "$size"
        line=$(sitting_run "$directory" "$program")
        this[$program]=$(field "$line" wall_seconds)
        sitting_times[$key:$program]+=" ${this[$program]}"
      done
      for pair in "${sitting_pairs[@]}"; do
        numerator=${this[${pair%/*}]:-} denominator=${this[${pair#*/}]:-}
        if [ -n "$numerator" ] && [ -n "$denominator" ]; then
          sitting_ratios[$key:$pair]+=$(awk "BEGIN {printf \" %.4f\", $numerator / $denominator}")
        fi
      done
    done
    local text load
    load=$(cut -d' ' -f1 /proc/loadavg)
    text="   $name ($count rounds, load $load):"
    for program in "${programs[@]}"; do
      text+=" ${sitting_label[$program]} $(milliseconds "$(sitting_median "$key:$program")"),"
    done
    echo "${text%,}"
    rm -rf "$directory"
  }

  # The median of the times of KEY:PROGRAM, or of the ratios of KEY:PAIR; empty if none.
  sitting_median() {
    local values
    read -ra values <<<"${sitting_times[$1]:-}"
    if [ ${#values[@]} -gt 0 ]; then median "${values[@]}"; fi
  }
  sitting_ratio() {
    local values
    read -ra values <<<"${sitting_ratios[$1]:-}"
    if [ ${#values[@]} -gt 0 ]; then median "${values[@]}"; fi
  }

  # Seconds as milliseconds; nothing for nothing.
  milliseconds() { if [ -n "$1" ]; then awk "BEGIN {printf \"%.3f ms\", $1 * 1000}"; fi; }

  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  all=("${sitting_programs[@]}" "${sitting_limits[@]}")
  sitting_workload small "10^6 / 16 MiB" 1000000 16777216 dense "$small_rounds" "${all[@]}"
  sitting_workload middle "10^7 / 256 MiB" 10000000 268435456 dense "$middle_rounds" "${all[@]}"
  sitting_workload large "10^8 / 1 GiB" 100000000 1073741824 dense "$large_rounds" "${all[@]}"
  sitting_workload wide "10^7 / 1.6 GB" 10000000 1600000000 dense "$middle_rounds" "${all[@]}"
  # The limit program would populate the hole's pages, which allocates them one by one.
  sitting_workload sparse "10^4 / sparse 2 GiB" 10000 "$sparse_size" sparse "$small_rounds" \
    "${sitting_programs[@]}"
  sitting_workload startup "an empty list" 0 0 empty "$startup_rounds" "${all[@]}"
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)

  # The DOS image of today's tree and of this one, where clang builds them.
  dos_size() {
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRIM_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$1/cmake/dos-i386.cmake" >/dev/null 2>&1 &&
      cmake --build "$2" >/dev/null 2>&1 && stat -c %s "$2/VELDRIM.EXE"
  }
  dos_today=''
  dos_now=''
  if command -v clang >/dev/null; then
    dos_now=$(dos_size "$root" "$build/dos" || true)
    if [ -n "$today_source" ]; then
      dos_today=$(dos_size "$today_source" "$build/today-dos" || true)
    fi
  fi

  echo
  echo "   $(nproc) cores, load average $load_before before the sitting and $load_after after;"
  echo "   medians of wall-clock time, and ratios as the median of the ratios within a round"
  printf '   %-20s' workload
  for program in "${all[@]}"; do printf ' %12s' "${sitting_label[$program]}"; done
  for pair in "${sitting_pairs[@]}"; do
    printf ' %15s' "${sitting_label[${pair%/*}]}/${sitting_label[${pair#*/}]}"
  done
  printf '\n'
  for key in small middle large wide sparse startup; do
    case $key in
      small) name="10^6 / 16 MiB" ;;
      middle) name="10^7 / 256 MiB" ;;
      large) name="10^8 / 1 GiB" ;;
      wide) name="10^7 / 1.6 GB" ;;
      sparse) name="10^4 / sparse 2 GiB" ;;
      startup) name="an empty list" ;;
    esac
    printf '   %-20s' "$name"
    for program in "${all[@]}"; do
      printf ' %12s' "$(milliseconds "$(sitting_median "$key:$program")")"
    done
    for pair in "${sitting_pairs[@]}"; do printf ' %15s' "$(sitting_ratio "$key:$pair")"; done
    printf '\n'
  done

  # A figure beside its bound: NAME VALUE BOUND ("at most" BOUND); nothing where VALUE is empty.
  bounded() {
    if [ -n "$2" ]; then
      printf '   %-62s %9s    at most %-7s %s\n' "$1" "$2" "$3" "$(verdict "$2 <= $3")"
    fi
  }
  echo
  echo "   the limit program against the figures it is meant to match (within 20 %):"
  bounded "limit, 1 thread, 10^6 / 16 MiB (9.3 ms)" "$(sitting_median small:limit1)" 0.01116
  bounded "limit, 1 thread, 10^7 / 256 MiB (110 ms)" "$(sitting_median middle:limit1)" 0.132
  bounded "limit, 1 thread, 10^8 / 1 GiB (1.09 s)" "$(sitting_median large:limit1)" 1.308
  if [ "$sitting_threads" = 8 ]; then
    bounded "limit, 8 threads, 10^7 / 256 MiB (36 ms)" "$(sitting_median middle:limitN)" 0.0432
    bounded "limit, 8 threads, 10^8 / 1 GiB (0.215 s)" "$(sitting_median large:limitN)" 0.258
  fi
  echo "   veldrim against the limit and against today:"
  declare -A sitting_name=([small]="10^6 / 16 MiB" [middle]="10^7 / 256 MiB"
    [large]="10^8 / 1 GiB")
  for key in small middle large; do
    bounded "-j 1 / limit on 1 thread, ${sitting_name[$key]}" \
      "$(sitting_ratio "$key:j1/limit1")" 1.3
  done
  for key in middle large; do
    bounded "default / limit on $sitting_threads threads, ${sitting_name[$key]}" \
      "$(sitting_ratio "$key:default/limitN")" 1.5
  done
  for program in today default; do
    small_time=$(sitting_median "small:$program")
    wide_time=$(sitting_median "wide:$program")
    if [ -n "$small_time" ] && [ -n "$wide_time" ]; then
      cost_small=$(awk "BEGIN {printf \"%.2f\", $small_time / 1000000 * 1e9}")
      cost_wide=$(awk "BEGIN {printf \"%.2f\", $wide_time / 10000000 * 1e9}")
      growth=$(awk "BEGIN {printf \"%.2f\", $cost_wide / $cost_small}")
      if [ "$program" = today ]; then
        printf '   %-62s %9s    (%s ns a record at 16 MiB, %s ns at 1.6 GB)\n' \
          "a record at 1.6 GB / at 16 MiB, today" "$growth" "$cost_small" "$cost_wide"
      else
        bounded "a record at 1.6 GB / at 16 MiB, default ($cost_wide / $cost_small ns)" \
          "$growth" 2
      fi
    fi
  done
  bounded "default / today, sparse target" "$(sitting_ratio sparse:default/today)" 1.03
  bounded "default / today, an empty list" "$(sitting_ratio startup:default/today)" 1.03
  if [ -n "$dos_today" ] && [ -n "$dos_now" ]; then
    bounded "the DOS image, this tree / today ($dos_now / $dos_today bytes)" \
      "$(awk "BEGIN {printf \"%.4f\", $dos_now / $dos_today}")" 1.01
  elif [ -n "$dos_now" ]; then
    echo "   the DOS image: $dos_now bytes (today's tree not built)"
  else
    echo "   the DOS image: not built (no clang)"
  fi
fi

if wanted explain; then
  # 7. What --explain costs over the dry run that it makes: the same list and target, the two
  # taking turns (ABBA); the lines and the summary go to /dev/null (measure_command hands the
  # program's standard output to its own standard error).
  echo
  echo "7. --explain beside the dry run: 1,000,000 random positions over a $target_size-byte"
  echo "   target, $rounds rounds, ABBA"
  explain=$work/explain
  mkdir -p "$explain"
  "$generate" 1000000 "$target_size" random "$explain/white.dat" "$explain/offsets.bin"
  make_target "$explain/doom.wad" "$target_size"
  dry_times=() explain_times=() explain_ratios=()
  measured "$explain" "$veldrim" --explain >/dev/null 2>&1  # untimed: the caches
  for ((round = 0; round < rounds; round++)); do
    order=(-n --explain)
    ((round % 2)) && order=(--explain -n)
    declare -A wall=()
    for option in "${order[@]}"; do
      wall[$option]=$(field "$(measured "$explain" "$veldrim" "$option" 2>/dev/null)" wall_seconds)
    done
    dry_times+=("${wall[-n]}")
    explain_times+=("${wall[--explain]}")
    explain_ratios+=("$(awk "BEGIN {printf \"%.4f\", ${wall[--explain]} / ${wall[-n]}}")")
    unset wall
  done
  printf '   dry run (-n):                               median %.4f s\n' "$(median "${dry_times[@]}")"
  printf '   --explain:                                  median %.4f s\n' "$(median "${explain_times[@]}")"
  printf '   --explain / the dry run:                    median within a round %s\n' \
    "$(median "${explain_ratios[@]}")"
fi
