#!/usr/bin/env bash
# Checks tests/windows/wine_quiet.sh on the built veldrim.exe, from a fresh wine prefix and an
# empty home directory as a first run by hand has them: each case must give the program's own
# output and exit code, with no line of wine's on either output, and nothing may be written into
# the home directory.
#
#   VELDRIM_WINDOWS_BUILD_DIR  where veldrim.exe is (default: build-windows at the top of the tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VELDRIM_WINDOWS_BUILD_DIR:-$root/build-windows}
version=$(cmake -DVELDRIM_FIELD=version -P "$root/cmake/veldrim_version.cmake")
work=$(mktemp -d "${TMPDIR:-/tmp}/veldrim-wine-quiet.XXXXXX")
prefix=$work/prefix
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
finish() {
  # Debian's wine keeps the server's socket in ${TMPDIR:-/tmp}/wine-XXXXXX, named in the prefix,
  # and leaves that directory behind.
  local server_directory
  server_directory=$(cat "$prefix/wineserver" 2>/dev/null || true)
  WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  WINEPREFIX=$prefix "$wineserver" -w 2>/dev/null || true
  rm -rf "$work"
  case "$server_directory" in wine-?*) rm -rf "${TMPDIR:-/tmp}/$server_directory" ;; esac
}
trap finish EXIT
mkdir "$work/home"

# name | arguments | white.dat | doom.wad (printf formats, "-" for none) | exit code |
# standard output (printf format) | expected doom.wad (printf format, "-" for none)
# The first case makes the prefix. Standard error must be empty or the program's own lines.
cases=$(cat <<EOF
version|--version|-|-|0|veldrim $version\r\n|-
marks||2,0\r\n|AB|0||A\x04
missing||-|AB|53|\r\nFile not found in module VELDRIM  at address 1B4F:0034\r\n|AB
EOF
)

status=0
while IFS='|' read -r name arguments white doom level output target; do
  directory=$work/$name
  mkdir "$directory"
  [[ $white == - ]] || printf -- "$white" >"$directory/white.dat"
  [[ $doom == - ]] || printf -- "$doom" >"$directory/doom.wad"
  actual_level=0
  # shellcheck disable=SC2086 # the arguments are split into words
  (cd "$directory" && env -u WINEPREFIX -u WINEDEBUG -u WINEDLLOVERRIDES HOME="$work/home" \
    VELDRIM_EXE="$build/veldrim.exe" VELDRIM_WINEPREFIX="$prefix" \
    "$root/tests/windows/wine_quiet.sh" $arguments >"$work/$name.out" 2>"$work/$name.err") ||
    actual_level=$?
  problems=()
  [[ $actual_level == "$level" ]] || problems+=("exit code $actual_level, expected $level")
  printf -- "$output" >"$work/$name.expected"
  cmp -s "$work/$name.expected" "$work/$name.out" ||
    problems+=("standard output $(printf '%q' "$(cat "$work/$name.out")")")
  if grep -qv '^veldrim: ' "$work/$name.err"; then
    problems+=("standard error $(printf '%q' "$(cat "$work/$name.err")")")
  fi
  if [[ $target != - ]]; then
    printf -- "$target" >"$work/$name.target"
    cmp -s "$work/$name.target" "$directory/doom.wad" || problems+=("doom.wad $(od -An -tx1 "$directory/doom.wad")")
  fi
  if ((${#problems[@]} == 0)); then
    echo "ok   $name"
  else
    status=1
    printf 'FAIL %s:' "$name"
    printf ' %s;' "${problems[@]}"
    echo
  fi
done <<<"$cases"
if [ -n "$(ls -A "$work/home")" ]; then
  echo "FAIL the home directory holds: $(ls -A "$work/home")"
  status=1
fi
exit "$status"
