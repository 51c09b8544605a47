#!/usr/bin/env bash
# End-to-end tests of the DOS build in DOSBox: one DOSBox start runs every case of the table
# below from one batch file, then the results are checked here.
#
#   tests/dos/run_dosbox_tests.sh [DIR [LINUX-VELDRIM]]
#
# DIR holds VELDRIM.EXE, the fault-staging VDSTAGE.EXE and VDCPU.EXE, whose command tail stages
# an older processor; without it the DOS tree (VELDRIM_DOS_BUILD_DIR, default build-dos) is
# configured and built first. LINUX-VELDRIM is the Linux build (default: veldrim in
# VELDRIM_BUILD_DIR, else build, built when missing), which runs the second table's cases on the
# same files so that both builds can be compared.
#
# Each case gets a directory C:\NAME with its white.dat and doom.wad; the program runs there with
# standard output redirected to OUT.TXT, and a ladder of IF ERRORLEVEL lines appends every
# level up to the exit code to EL.TXT. The command-tail cases run the program through ERRFILE.COM
# (tests/dos/standard_error_to_file.S, assembled here), which sends its standard error to ERR.TXT.
# DOSBOX_CORE, DOSBOX_CYCLES and DOSBOX_CPUTYPE choose the emulation; the default 386 makes any
# newer instruction fault (DOSBox then hangs on it, and the whole run ends at the time limit).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tests/scripts/ensure_packages.sh" clang lld llvm dosbox cmake ninja-build
clang=$(command -v clang clang-14 | head -n 1)
lld=$(command -v ld.lld ld.lld-14 | head -n 1)

if [[ $# -ge 1 ]]; then
  exe_dir=$(cd "$1" && pwd)
else
  exe_dir=${VELDRIM_DOS_BUILD_DIR:-$root/build-dos}
  cmake -S "$root" --preset dos -B "$exe_dir" >/dev/null
  cmake --build "$exe_dir"
fi
if [[ $# -ge 2 ]]; then
  linux_program=$(realpath "$2")
else
  linux_build=${VELDRIM_BUILD_DIR:-$root/build}
  if [[ ! -x $linux_build/veldrim ]]; then
    cmake -S "$root" --preset default -B "$linux_build" >/dev/null
    cmake --build "$linux_build" --target veldrim
  fi
  linux_program=$linux_build/veldrim
fi
[[ -x $linux_program ]] || { echo "$linux_program: not an executable"; exit 1; }
work=$(mktemp -d)
trap '[[ -n ${KEEP_WORK:-} ]] || rm -rf "$work"' EXIT

# name | program and its command tail | DOS commands before the run (;-separated) | VDFAULT |
# white.dat | doom.wad | expected output | expected exit code | expected doom.wad
# white.dat, doom.wad and the output are printf formats, "-" for a file that is absent; an output
# starting with "~" is an extended regular expression instead. The expected doom.wad is an
# extended regular expression over its hexadecimal bytes (".." is any byte; empty: an empty
# file), or "-".
R='in module VELDRIM  at address 1B4F'
P='VELDRIM requires an 80386 or later processor\r\n'
cases=$(cat <<EOF
FIRST|VDSTAGE||B1 V|1,0|AB|~^V( [0-9A-F]{2}=[0-9A-F]{4}:[0-9A-F]{4})+ BREAK=ON MEM=[0-9A-F]{4} EQ=[0-9A-F]{4}\r\n$|0|0442
NOLIST|VELDRIM|||-|-|\r\nFile not found $R:0034\r\n|53|-
EMPTY|VELDRIM||||-||0|
MARKS|VELDRIM|||3,0\r\n1 7\r\n3,1|ABCDEFGH||0|0442044445464748
PASTEND|VELDRIM|||10,1\r\n|ABCD||0|41424344(..){5}04
CREATE|VELDRIM|||2,0|-||0|..04
NUMBERS|VELDRIM|||\x26H10,0 2.5,0 1.5E1,0 7.5,0\x1a9,0|||0|(..)04(..){5}04(..){6}0404
ODDLIST|VELDRIM|||5\r\n|AB|\r\nInput past end of file $R:0087\r\n|62|4142
BADPOS|VELDRIM|||2,0,0,0|AB|\r\nBad record number $R:009E\r\n|63|4104
OVERFLW|VELDRIM|||1E400,0|AB|\r\nOverflow $R:007C\r\n|6|4142
TYPEMIS|VELDRIM|||1.5&,0|AB|\r\nType mismatch $R:007C\r\n|13|4142
READONLY|VELDRIM|mount d WORK/READONLY -t cdrom;d:||1,0|AB|\r\nPath/File access error $R:004D\r\n|75|4142
ROJOIN|VELDRIM|mount d WORK/ROJOIN -t cdrom;d:||100,0\n200,0\n5000,0\n|AB||65|4142
LFNOJOIN|VELDRIM|||1,0\r\n3,0\n|ABCD||0|04420444
DOS210|VELDRIM|ver set 2 10||1,0|AB|\r\nAdvanced feature unavailable $R:004D\r\n|73|4142
DOS200|VELDRIM|ver set 2 0||1,0|AB|\r\nRequires DOS 2.10 or later\r\n|1|4142
DOS1|VELDRIM|ver set 1 0||1,0|AB||0|4142
NO87|VELDRIM|SET NO87=  soft maths||1,0|AB|soft maths\r\n|0|0442
CRREAD|VDSTAGE||C3F.1.02.D|1,0|AB|\r\nDisk not ready $R:0066\r\n|71|4142
CRWPROT|VDSTAGE||C40.1.00.D C0D.1.0C.D|1,0|AB|int 24h answered AL=00\r\n\r\nPermission denied $R:009E\r\n|70|4142
CRCHAR|VDSTAGE||C40.1.02.C|1,0|AB|\r\nDevice timeout $R:009E\r\n|24|4142
CRFAT|VDSTAGE||C40.1.02.F|1,0|AB|\r\nDisk not ready $R:009E\r\n|71|4142
CROPEN|VDSTAGE||C3D.2.0A.D|1,0|AB|\r\nDevice fault $R:004D\r\n|25|4142
CRCLOSE|VDSTAGE||C3E.1.0C.D|1,0|-|\r\nDevice I/O error $R:004D\r\n|57|
CRLATE|VDSTAGE||C40.2.09.C|1,0 2,0|AB|\r\nOut of paper $R:009E\r\n|27|0442
CRTHRICE|VDSTAGE||C3F.1.02.D C3E.1.0C.D C3E.2.0C.D S|1,0|AB|~^\r\nDisk not ready $R:0066\r\n\r\nDevice I/O error $R:0066\r\n\r\nDevice I/O error $R:0066\r\nS used=[0-9]+ of [0-9]+\r\n$|71|4142
DIVIDE|VDSTAGE||D3F.1|1,0|AB|\r\nDivision by zero $R:0066\r\n|11|4142
INTO|VDSTAGE||O40.1|1,0|AB|\r\nOverflow $R:009E\r\n|6|4142
STACK|VDSTAGE||S|1.5E3,0 \x26HFFFFFFFF,0|AB|~^\r\nBad record number $R:009E\r\nS used=[0-9]+ of [0-9]+\r\n$|63|(..){1499}04
W_END|VDSTAGE||W4C.1|1,0|AB|~^W( [0-9A-F]{2}=[0-9A-F]{4}:[0-9A-F]{4})+ BREAK=ON MEM=[0-9A-F]{4} EQ=[0-9A-F]{4}\r\n$|0|0442
W_FAIL|VDSTAGE||C3F.1.02.D W4C.1|1,0|AB|~^\r\nDisk not ready $R:0066\r\nW( [0-9A-F]{2}=[0-9A-F]{4}:[0-9A-F]{4})+ BREAK=ON MEM=[0-9A-F]{4} EQ=[0-9A-F]{4}\r\n$|71|4142
W_DIV|VDSTAGE||D3F.1 W4C.1|1,0|AB|~^\r\nDivision by zero $R:0066\r\nW( [0-9A-F]{2}=[0-9A-F]{4}:[0-9A-F]{4})+ BREAK=ON MEM=[0-9A-F]{4} EQ=[0-9A-F]{4}\r\n$|11|4142
CPU8086|VDCPU 8086|||1,0|AB|$P|1|4142
CPU286|VDCPU 286|||1,0|AB|$P|1|4142
CPU86D1|VDCPU 8086|ver set 1 0||1,0|AB|$P|0|4142
CPU386|VDCPU|||1,0|AB||0|0442
LAST|VDSTAGE||V B0|1,0|AB|~^V( [0-9A-F]{2}=[0-9A-F]{4}:[0-9A-F]{4})+ BREAK=ON MEM=[0-9A-F]{4} EQ=[0-9A-F]{4}\r\n$|0|0442
EOF
)

# Cases run by both builds, each on its own copy of the same files: the DOS program must give the
# Linux build's standard output, exit code and doom.wad byte for byte. name | white.dat |
# doom.wad, printf formats as above (names of at most 8 characters, as DOS wants them).
# REPn:c:rest as white.dat is n times the character c, then the printf format rest (the most a
# field may hold is 61,440 characters; the conversion looks at its first 255).
same_cases=$(cat <<'EOF'
S_ORDER|5,0\r\n1,0\r\n64,0\r\n|ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/
S_GROW|20,0\r\n|ABCDEFGHIJ
S_FIELDS|9,1\r\n3 0\r\n9 -7\r\n1,2\r\n3,3\r\n|ABCDEFGHIJ
S_ZERO|2,0\r\n0,0\r\n4,0\r\n|ABCDEFGH
S_NEG|2,0\r\n-2147483648,0\r\n4,0\r\n|ABCDEFGH
S_CR|3,0\r4,0\r|AB
S_BOM|\xef\xbb\xbf1,0\r\n|ABC
S_QUOTE|"3",0\r\n"4","0"\r\n"5"\r\n|ABCDEF
S_RADIX|&H10,0,&O7,0,&h3,0\r\n|-
S_HEXNEG|&HFFFF,0\r\n|AB
S_ROUND|0.5000001,0 1.5,0 2.5,0 3.4999999999999999999,0 4.5E0,0 5.5D0,0|ABCDEFGH
S_HALF|0.5,0|AB
S_EXP|1E3,0 12E-1,0 .9,0 +7,0|-
S_BIG|1E39,0|AB
S_BLANKS|\t  \t 3 \t,\t0\r\n\r\n\r\n|ABCD
S_CTRLZ|1,0\x1a2,0|AB
S_JOINED|1 2,0 3,0|ABCD
S_SIGNS|-0,0|AB
S_TRAIL|1,0,|AB
S_PAD|REP300: :1,0|AB
S_ZEROS|REP300:0:5,0|AB
S_TAIL|REP300:0:|AB
S_LONG|REP255:1:|AB
S_LONGER|REP61440:1:|AB
S_OVER|REP61441:1:|AB
EOF
)

# The command tail: each case runs ERRFILE.COM with the tail (a printf format) in C:\NAME, on a
# white.dat of 1,0 and a doom.wad of AB (or none: "-") dated 2001-02-03 04:05:06. name | DOS
# commands before the run | command tail | doom.wad | expected output | expected standard error
# | expected exit code | expected doom.wad, as in the first table. A doom.wad expected as it
# was must also keep its time.
U='~^Usage: VELDRIM\r\n([ -~]{0,79}\r\n){2,7}$'
N='VELDRIM takes no arguments; VELDRIM /? shows its usage\r\n'
tail_cases=$(cat <<EOF
T_HELP|| /?|AB|$U||0|4142
T_HELPBL||\t /? \t|AB|$U||0|4142
T_HELPX|| /? X|AB||$N|2|4142
T_HELP2|| /?/?|AB||$N|2|4142
T_DRYRUN|| --dry-run|AB||$N|2|4142
T_X|| X|AB||$N|2|4142
T_XNEW|| X|-||$N|2|-
T_SLASH|| /|AB||$N|2|4142
T_DOS1|ver set 1 0| X|AB|||0|4142
T_BLANK|| \t  \t|AB|||0|0442
T_NONE|||AB|||0|0442
EOF
)

# Lists whose digits a joining byte would run together: refused before the target is opened, by
# ERRFILE.COM as above. name | white.dat | doom.wad | expected standard error | expected doom.wad
# (printf formats and an extended regular expression, or "-", as in the first table); the exit
# code is 65 and nothing goes to standard output.
J='into one number; give the list CR LF line ends\r\n'
refusal_cases=$(cat <<EOF
R_LF|100,0\n200,0\n5000,0\n|AB|white.dat line 1, record 1, second value: a line feed without a carriage return joins "0" and "200" $J|4142
R_LFNEW|10,0\n20,0\n30,0\n40,0\n50,0\n|-|white.dat line 1, record 1, second value: a line feed without a carriage return joins "0" and "20" $J|-
R_LATE|1,0\r\n2,0\r\n3,0\n4,0\r\n|ABCD|white.dat line 3, record 3, second value: a line feed without a carriage return joins "0" and "4" $J|41424344
R_LONG|0000000000000000000000000000000000000000000001\n2,0\r\n|AB|white.dat line 1, record 1, position: a line feed without a carriage return joins "0000000000000000000000000000000000000000..." and "2" $J|4142
R_TAB|1\t2,0\r\n|AB|white.dat line 1, record 1, position: a tab joins "1" and "2" into one number; separate the fields with commas or spaces\r\n|4142
R_NUL|1\x002,0\r\n|-|white.dat line 1, record 1, position: a NUL byte joins "1" and "2" into one number; remove the NUL bytes (save a UTF-16 list as ASCII)\r\n|-
EOF
)

ladder=$(for level in $(seq 1 255); do printf 'IF ERRORLEVEL %d ECHO %d>>EL.TXT\r\n' "$level" "$level"; done)

cp "$exe_dir/VELDRIM.EXE" "$exe_dir/VDSTAGE.EXE" "$exe_dir/VDCPU.EXE" "$work/"
"$clang" -m16 -c -o "$work/errfile.o" "$root/tests/dos/standard_error_to_file.S"
"$lld" -Ttext=0x100 --oformat=binary -e _start -o "$work/ERRFILE.COM" "$work/errfile.o"
{
  printf '@ECHO OFF\r\n'
  while IFS='|' read -r name program before fault white doom _; do
    mkdir "$work/$name"
    [[ $white == - ]] || printf -- "$white" >"$work/$name/white.dat"
    [[ $doom == - ]] || printf -- "$doom" >"$work/$name/doom.wad"
    printf 'CD \\%s\r\n' "$name"
    if [[ -n $before ]]; then
      tr ';' '\n' <<<"${before//WORK/$work}" | while read -r command; do printf '%s\r\n' "$command"; done
    fi
    [[ -z $fault ]] || printf 'SET VDFAULT=%s\r\n' "$fault"
    read -r executable arguments <<<"$program"
    printf 'C:\\%s.EXE%s > C:\\%s\\OUT.TXT\r\n' "$executable" "${arguments:+ $arguments}" "$name"
    printf '%s\r\n' "${ladder//EL.TXT/C:\\$name\\EL.TXT}"
    printf 'C:\r\nSET VDFAULT=\r\nSET NO87=\r\nver set 5 0\r\nmount -u d\r\nCD \\\r\n'
  done <<<"$cases"
  while IFS='|' read -r name white doom; do
    for side in "$work/$name" "$work/linux/$name"; do
      mkdir -p "$side"
      if [[ $white =~ ^REP([0-9]+):(.):(.*)$ ]]; then
        { printf '%*s' "${BASH_REMATCH[1]}" '' | tr ' ' "${BASH_REMATCH[2]}"
          printf -- "${BASH_REMATCH[3]}"; } >"$side/white.dat"
      else
        printf -- "$white" >"$side/white.dat"
      fi
      [[ $doom == - ]] || printf -- "$doom" >"$side/doom.wad"
    done
    printf 'CD \\%s\r\nC:\\VELDRIM.EXE > C:\\%s\\OUT.TXT\r\n' "$name" "$name"
    printf '%s\r\n' "${ladder//EL.TXT/C:\\$name\\EL.TXT}"
    printf 'CD \\\r\n'
  done <<<"$same_cases"
  while IFS='|' read -r name before tail doom _; do
    mkdir "$work/$name"
    printf '1,0' >"$work/$name/white.dat"
    if [[ $doom != - ]]; then
      printf -- "$doom" >"$work/$name/doom.wad"
      touch -d '2001-02-03 04:05:06' "$work/$name/doom.wad"
    fi
    printf 'CD \\%s\r\n' "$name"
    [[ -z $before ]] || printf '%s\r\n' "$before"
    printf 'C:\\ERRFILE.COM%b > C:\\%s\\OUT.TXT\r\n' "$tail" "$name"
    printf '%s\r\n' "${ladder//EL.TXT/C:\\$name\\EL.TXT}"
    printf 'ver set 5 0\r\nCD \\\r\n'
  done <<<"$tail_cases"
  while IFS='|' read -r name white doom _; do
    mkdir "$work/$name"
    printf -- "$white" >"$work/$name/white.dat"
    [[ $doom == - ]] || printf -- "$doom" >"$work/$name/doom.wad"
    printf 'CD \\%s\r\nC:\\ERRFILE.COM > C:\\%s\\OUT.TXT\r\n' "$name" "$name"
    printf '%s\r\n' "${ladder//EL.TXT/C:\\$name\\EL.TXT}"
    printf 'CD \\\r\n'
  done <<<"$refusal_cases"
  printf 'EXIT\r\n'
} >"$work/RUN.BAT"

while IFS='|' read -r name _; do
  status=0
  (cd "$work/linux/$name" && "$linux_program" >OUT.TXT 2>/dev/null </dev/null) || status=$?
  echo "$status" >"$work/linux/$name/EXIT"
done <<<"$same_cases"

cat >"$work/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=${DOSBOX_CORE:-dynamic}
cputype=${DOSBOX_CPUTYPE:-386}
cycles=${DOSBOX_CYCLES:-max}
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[serial]
serial1=disabled
serial2=disabled
[autoexec]
EOF

SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 \
  dosbox -conf "$work/dosbox.conf" -c "mount c $work" -c "c:" -c "RUN.BAT" \
  >"$work/dosbox.log" 2>&1 </dev/null || { tail -n 20 "$work/dosbox.log"; echo "DOSBox failed"; exit 1; }

hex() { od -An -v -tx1 | tr -d ' \n' | tr a-f A-F; }
# The file of that name in the case directory, whatever its case there.
find_file() { find "$work/$1" -maxdepth 1 -iname "$2" | head -n 1; }

passed=0
failed=0
# Counts one check, named first: it passed when no problem follows the name.
tally() {
  local what=$1
  shift
  if (($# == 0)); then
    passed=$((passed + 1))
    echo "ok   $what"
  else
    failed=$((failed + 1))
    echo "FAIL $what: $*"
  fi
}

# Adds to `problems` what the file FILE of case NAME does not hold: EXPECTED, a printf format or
# "~" and an extended regular expression. A missing file holds nothing.
check_text() {
  local name=$1 file=$2 expected=$3 found actual pattern
  found=$(find_file "$name" "$file")
  actual=$([[ -n $found ]] && cat "$found"; printf x)
  actual=${actual%x}
  if [[ $expected == "~"* ]]; then
    pattern=$(printf '%b' "${expected#\~}x")
    [[ $actual =~ ${pattern%x} ]] || problems+=("$file $(printf '%q' "$actual") does not match")
  else
    expected=$(printf -- "${expected}x")
    expected=${expected%x}
    [[ $actual == "$expected" ]] ||
      problems+=("$file $(printf '%q' "$actual"), expected $(printf '%q' "$expected")")
  fi
}

# Adds to `problems` where case NAME's output, exit code and doom.wad differ from those expected.
check_run() {
  local name=$1 output=$2 level=$3 target=$4 el_file actual_level doom_file bytes pattern
  check_text "$name" OUT.TXT "$output"
  el_file=$(find_file "$name" EL.TXT)
  actual_level=0
  # The redirection makes the file even when no level is reached.
  [[ -z $el_file ]] || actual_level=$(tail -n 1 "$el_file" | tr -d '\r ')
  actual_level=${actual_level:-0}
  [[ $actual_level == "$level" ]] || problems+=("exit code $actual_level, expected $level")
  doom_file=$(find_file "$name" doom.wad)
  if [[ $target == - ]]; then
    [[ -z $doom_file ]] || problems+=("doom.wad exists")
  elif [[ -z $doom_file ]]; then
    problems+=("doom.wad missing")
  else
    bytes=$(hex <"$doom_file")
    pattern=$(tr -d ' ' <<<"$target" | tr a-f A-F)
    [[ $bytes =~ ^${pattern}$ ]] || problems+=("doom.wad $bytes does not match $pattern")
  fi
}

while IFS='|' read -r name program before fault white doom output level target; do
  problems=()
  check_run "$name" "$output" "$level" "$target"
  tally "$name" "${problems[@]}"
done <<<"$cases"

while IFS='|' read -r name before tail doom output error level target; do
  problems=()
  check_run "$name" "$output" "$level" "$target"
  check_text "$name" ERR.TXT "$error"
  doom_file=$(find_file "$name" doom.wad)
  if [[ $doom != - && $target == "$(printf -- "$doom" | hex)" && -n $doom_file ]]; then
    [[ $(stat -c %Y "$doom_file") == $(date -d '2001-02-03 04:05:06' +%s) ]] ||
      problems+=("doom.wad dated $(stat -c %y "$doom_file")")
  fi
  tally "$name: VELDRIM$tail" "${problems[@]}"
done <<<"$tail_cases"

while IFS='|' read -r name white doom error target; do
  problems=()
  check_run "$name" "" 65 "$target"
  check_text "$name" ERR.TXT "$error"
  tally "$name refused" "${problems[@]}"
done <<<"$refusal_cases"

while IFS='|' read -r name _; do
  problems=()
  expected=$work/linux/$name
  cmp -s "$expected/OUT.TXT" "$(find_file "$name" OUT.TXT)" ||
    problems+=("output $(printf '%q' "$(cat "$(find_file "$name" OUT.TXT)")"), Linux $(printf '%q' "$(cat "$expected/OUT.TXT")")")
  el_file=$(find_file "$name" EL.TXT)
  actual_level=$([[ -z $el_file ]] || tail -n 1 "$el_file" | tr -d '\r ')
  [[ ${actual_level:-0} == "$(cat "$expected/EXIT")" ]] ||
    problems+=("exit code ${actual_level:-0}, Linux $(cat "$expected/EXIT")")
  doom_file=$(find_file "$name" doom.wad)
  if [[ -f $expected/doom.wad ]]; then
    [[ -n $doom_file ]] && cmp -s "$expected/doom.wad" "$doom_file" ||
      problems+=("doom.wad ${doom_file:+$(hex <"$doom_file")}, Linux $(hex <"$expected/doom.wad")")
  else
    [[ -z $doom_file ]] || problems+=("doom.wad exists, not on Linux")
  fi
  tally "$name as on Linux (exit code $(cat "$expected/EXIT"))" "${problems[@]}"
done <<<"$same_cases"

# The first case runs before any handler of ours was ever installed, the last one after every
# kind of end (normal, start-up error, DOS 1, report, critical error, processor exception): each
# run gave back the vectors and the break setting it changed, so the last finds what the first
# found.
first=$(head -n 1 "$(find_file FIRST OUT.TXT)")
last=$(head -n 1 "$(find_file LAST OUT.TXT)")
problems=()
[[ $first == "$last" ]] || problems=("first run found ${first%$'\r'}, last ${last%$'\r'}")
tally "vectors and break checking given back (${first%$'\r'})" "${problems[@]}"
# Vector 24h is put back by DOS at every end, whatever the run did, so the runs that print the
# machine state just before they end (a normal end, a report, a processor exception) must find
# everything there as the first run found it already.
for name in W_END W_FAIL W_DIV; do
  before_end=$(tail -n 1 "$(find_file "$name" OUT.TXT)")
  problems=()
  [[ V${before_end#W} == "$first" ]] ||
    problems=("before ending ${before_end%$'\r'}, first run ${first%$'\r'}")
  tally "$name gave back the vectors before ending" "${problems[@]}"
done

# The start-up code kept the PSP, the code and the data segment with its stack and heap, and gave
# back the rest. The header's image (the file less its 32-byte header) plus its minimum allocation
# is exactly that, in paragraphs.
header_word() { od -An -j "$2" -N 2 -tu2 "$1" | tr -d ' '; }
image_paragraphs=$((($(stat -c %s "$exe_dir/VDSTAGE.EXE") - 32) / 16))
expected_memory=$(printf 'MEM=%04X' $((0x10 + image_paragraphs + $(header_word "$exe_dir/VDSTAGE.EXE" 10))))
problems=()
grep -q "$expected_memory" <<<"$first" || problems=("first run found ${first%$'\r'}")
tally "memory block shrunk to PSP, code and data segment ($expected_memory)" "${problems[@]}"

# The deepest runs must leave room on the stack for BIOS, DOS and resident programs' interrupt
# handlers, which run on it too: a quarter of it.
for name in STACK CRTHRICE; do
  read -r used stack_size < <(grep -ao 'S used=[0-9]* of [0-9]*' "$(find_file "$name" OUT.TXT)" |
    sed 's/S used=\([0-9]*\) of \([0-9]*\)/\1 \2/')
  problems=()
  ((used <= stack_size * 3 / 4)) || problems=("more than three quarters")
  tally "$name used $used of the $stack_size bytes of stack" "${problems[@]}"
done
echo "$passed passed, $failed failed"
((failed == 0))
