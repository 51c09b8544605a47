#!/usr/bin/env bash
# Sources the bash completion in a bash of its own and checks what it offers: the options for a
# word that begins with a dash, the file names of the directory after --list and --target (also
# --list=, --target=), with "-" for standard input after --list, and nothing for a bare word, which the program refuses.
#
#   bash_completion_check.sh [COMPLETION]   (default: completion/veldrim.bash of this tree)
set -euo pipefail
export LC_ALL=C
completion=${1:-$(cd "$(dirname "$0")/../.." && pwd)/completion/veldrim.bash}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch white.dat doom.wad DOOM2.WAD
mkdir maps

# shellcheck source=/dev/null
source "$completion"
[ "$(complete -p veldrim)" = "complete -F _veldrim veldrim" ] ||
  { echo "veldrim has no completion after sourcing $completion" >&2; exit 1; }

failures=0
# Completes the words given (the last one the word being typed) and compares the offers, sorted.
expect() {
  local expected=$1
  shift
  COMP_WORDS=(veldrim "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _veldrim
  local offered
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
  if [ "$offered" != "$expected" ]; then
    echo "veldrim $*<TAB>: offered '$offered', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
}

expect '--backup --dry-run --explain --help --jobs --lf --list --lumps --quiet --target --verbose --version' --
expect '--lf --list --lumps' --l
expect '--backup --dry-run --explain --help --jobs --lf --list --lumps --quiet --target --verbose --version -b -h -j -n -q -v' -
expect '--verbose --version' -n --ve
expect '- DOOM2.WAD doom.wad maps white.dat' --list ''
expect 'DOOM2.WAD doom.wad maps white.dat' --target ''
expect '-' -n --list -
expect '--list=-' --list=-
expect '' --target=-
expect 'doom.wad' -q --target d
expect 'white.dat' --list w
expect '--target=DOOM2.WAD' --target=D
expect '--list=maps' -n --list=m
expect '' somefile
exit $((failures > 0))
