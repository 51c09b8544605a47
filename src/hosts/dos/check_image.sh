#!/usr/bin/env bash
# Checks a linked DOS image and reports its size:
#   - no undefined symbol is left, not even a weak one;
#   - no instruction newer than the 386 (LLVM's i386 target can emit BSWAP, for one, and
#     multi-byte NOPs are P6 instructions);
#   - no x87 instruction outside the start-up test of the coprocessor, which runs only when the
#     BIOS reports one;
#   - nothing but 8086 instructions from the entry point to the end of the processor check
#     (veldrim_processor_checked), so that an older processor gets there and is told so;
# then prints the size of the .EXE and the memory that it asks of DOS, and checks that every
# DOCUMENT states that memory, and no other figure for it ("38,144 bytes of memory", "of
# conventional memory", across a line end too).
# Usage: check_image.sh IMAGE.elf IMAGE.EXE [llvm-nm [llvm-objdump [DOCUMENT...]]]
set -euo pipefail
image=$1
exe=$2
nm=${3:-llvm-nm}
objdump=${4:-llvm-objdump}
documents=("${@:5}")
failed=0

undefined=$("$nm" -u "$image")
if [[ -n $undefined ]]; then
  echo "$image: undefined symbols:" >&2
  echo "$undefined" >&2
  failed=1
fi

listing=$("$objdump" -d --no-show-raw-insn --triple=i386-pc-linux-code16 "$image")

newer=$(awk '/^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3) }
  /^ *[0-9a-f]+: *\t(bswap|cmpxchg|xadd|invd|wbinvd|invlpg|cpuid|rdtsc|rdmsr|wrmsr|rdpmc|cmov|fcmov|fcomi|fucomi|ud2|nopw|nopl|movbe|popcnt|lzcnt|tzcnt|sysenter|sysexit)/ {
    print name ": " $0 }' <<<"$listing")
if [[ -n $newer ]]; then
  echo "$image: instructions that a 386 does not have:" >&2
  echo "$newer" >&2
  failed=1
fi

x87=$(awk '/^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3) }
  /^ *[0-9a-f]+: *\t(f[a-z]+|wait)/ && name != "_ZN7veldrim11DosPlatform21CoprocessorPassesTestEv" {
    print name ": " $0 }' <<<"$listing")
if [[ -n $x87 ]]; then
  echo "$image: x87 instructions outside the coprocessor test:" >&2
  echo "$x87" >&2
  failed=1
fi

# The value of a symbol of the image; a missing one ends the check.
symbol() {
  local value
  value=$("$nm" "$image" | awk -v name="$1" '$3 == name { print $1 }')
  [[ -n $value ]] || { echo "$image: no symbol $1" >&2; return 1; }
  echo $((16#$value))
}

# What an 8086 lacks, by the first byte after the prefixes it has (segment overrides, LOCK, REP):
# the operand- and address-size prefixes 66h and 67h, the FS and GS prefixes (64h, 65h), the
# 186's and 286's one-byte opcodes (60h-63h, 68h-6Fh, C0h, C1h, C8h, C9h), every two-byte opcode
# (0Fh), and a move from or to FS or GS (8Ch, 8Eh with bit 5 of the ModR/M byte set).
entry=$(symbol _start)
checked=$(symbol veldrim_processor_checked)
not_8086=$("$objdump" -d --triple=i386-pc-linux-code16 --start-address="$entry" \
  --stop-address="$checked" "$image" | awk -F '\t' '/^ *[0-9a-f]+: / {
    bytes = $1; sub(/^ *[0-9a-f]+: */, "", bytes); count = split(bytes, byte, " "); first = 1
    while (first < count && byte[first] ~ /^(26|2e|36|3e|f0|f2|f3)$/) first++
    if (byte[first] ~ /^(0f|6[0-9a-f]|c[0189])$/ ||
        (byte[first] ~ /^8[ce]$/ && byte[first + 1] ~ /^[2367abef]/)) print }')
if ((checked <= entry)); then
  echo "$image: the processor check does not follow the entry point" >&2
  failed=1
elif [[ -n $not_8086 ]]; then
  echo "$image: instructions that an 8086 does not have before the processor check ends:" >&2
  echo "$not_8086" >&2
  failed=1
fi
((failed == 0)) || exit 1

code=$(symbol __code_size)
data_paragraphs=$(symbol __data_segment_paragraphs)
stack_bottom=$(symbol veldrim_stack_bottom)
stack_top=$(symbol veldrim_stack_top)
heap_end=$(symbol veldrim_heap_end)
data=$((data_paragraphs * 16))
psp=256
asked=$((psp + code + data))
echo "$(basename "$exe"): $(stat -c %s "$exe") bytes; asks DOS for $asked bytes" \
  "(PSP $psp, code $code, data segment $data: data and .bss $stack_bottom," \
  "stack $((stack_top - stack_bottom)), heap $((heap_end - stack_top)))"

# The figure as the documents write it, with thousands separated by commas.
figure=$(sed ':more; s/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/; t more' <<<"$asked")
for document in "${documents[@]}"; do
  stated=$(tr -s ' \n' '  ' <"$document" |
    grep -oiE '[0-9][0-9,.]* *(bytes|kb|kib|k) of (conventional )?memory' || true)
  if [[ -z $stated ]]; then
    echo "$document: states no memory that $(basename "$exe") needs; it asks DOS for $figure bytes" >&2
    failed=1
  elif grep -qv "^$figure bytes of " <<<"$stated"; then
    echo "$document: states \"$(grep -v "^$figure bytes of " <<<"$stated" | head -n 1)\";" \
      "$(basename "$exe") asks DOS for $figure bytes" >&2
    failed=1
  fi
done
((failed == 0)) || exit 1
