#!/usr/bin/env bash
# Builds veldrim (the release preset of CMakePresets.json, in build-release), runs it on the
# bundled sample in a scratch directory and shows the list it used beside the bytes it changed:
# each line of white.dat with the byte at its position before and after the run (hexadecimal),
# then how long doom.wad was and is, and whether any byte that no line names changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-release
cmake -S "$root" --preset release >/dev/null
cmake --build "$build" --target veldrim >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
before=$root/examples/doom.wad
after=$scratch/doom.wad
cp "$root/examples/white.dat" "$before" "$scratch/"
status=0
(cd "$scratch" && "$build/veldrim") || status=$?
echo "veldrim exit code: $status"

# The byte at a position (counted from 1) in hexadecimal, or "-" past the end of the file.
byte_at() {
  local value
  value=$(od -An -tx1 -j "$(($2 - 1))" -N 1 "$1" 2>/dev/null | tr -d ' ')
  if [ -n "$value" ]; then echo "${value}h"; else echo -; fi
}

printf '%-16s %8s %7s %6s\n' white.dat position before after
line_number=0
marked=()
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%$'\r'}
  line_number=$((line_number + 1))
  position=${line%%,*}
  if [[ "$position" =~ ^[0-9]+$ ]] && ((position > 0)); then
    marked+=("$position")
    printf '%-16s %8s %7s %6s\n' "line $line_number: $line" "$position" \
      "$(byte_at "$before" "$position")" "$(byte_at "$after" "$position")"
  else
    printf '%-16s %8s\n' "line $line_number: $line" "(not a plain decimal position)"
  fi
done <"$root/examples/white.dat"

old_size=$(wc -c <"$before")
new_size=$(wc -c <"$after")
echo "doom.wad was $old_size bytes long and is $new_size."
# Bytes that changed at a position no line names (cmp -l counts from 1, as positions do); the
# bytes that a growth added past the old end read as zero and are not counted.
others=$({ cmp -l "$before" "$after" 2>/dev/null || true; } | awk -v listed=" ${marked[*]} " \
  'index(listed, " " $1 " ") == 0' | wc -l)
echo "Bytes changed at a position that white.dat does not name: $others."
