#!/usr/bin/env bash
# Builds veldrim (the release preset of CMakePresets.json, in build-release), runs it on the
# bundled sample in a scratch directory and shows which bytes changed: `cmp -l` prints each changed
# byte's 1-based position, its old and its new value (octal).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-release
cmake -S "$root" --preset release >/dev/null
cmake --build "$build" --target veldrim >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/examples/white.dat" "$root/examples/doom.wad" "$scratch/"
status=0
(cd "$scratch" && "$build/veldrim") || status=$?
echo "veldrim exit code: $status"
echo "changed bytes (position, old, new; octal values):"
cmp -l "$root/examples/doom.wad" "$scratch/doom.wad" 2>/dev/null || true
echo "bytes past the old end: $(tail -c +$(($(wc -c <"$root/examples/doom.wad") + 1)) "$scratch/doom.wad" | od -An -tx1)"
echo "doom.wad is now $(wc -c <"$scratch/doom.wad") bytes long (was $(wc -c <"$root/examples/doom.wad"))."
