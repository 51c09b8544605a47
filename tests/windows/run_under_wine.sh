#!/usr/bin/env bash
# Cross-builds the Windows program and its tests with mingw-w64 (the windows preset of
# CMakePresets.json), then runs every test under wine: in one private wine prefix made for this
# run, with one wine server kept running for the whole suite and shut down at its end. Needs no
# display; runs as root as well as any other user. Extra arguments go to cmake.
#
#   VELDRIM_WINDOWS_BUILD_DIR  build directory (default: build-windows at the top of the tree)
#   VELDRIM_WERROR             ON makes warnings errors (default: OFF)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VELDRIM_WINDOWS_BUILD_DIR:-$root/build-windows}
cmake -S "$root" --preset windows -B "$build" -DVELDRIM_TESTS=ON "$@"
cmake --build "$build"

# The loader that the toolchain file found; the server beside it.
wine=$(sed -n 's/^VELDRIM_WINE:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -z "$wine" ] || [ ! -x "$wine" ]; then
  echo "run_under_wine.sh: no wine loader found; install wine64" >&2
  exit 1
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

prefix=$(mktemp -d "${TMPDIR:-/tmp}/veldrim-wine.XXXXXX")
export WINEPREFIX=$prefix
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: their installers would ask, or wait for a display, during wineboot. No menu
# entries: winemenubuilder would write them into $HOME.
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
unset DISPLAY WAYLAND_DISPLAY
# Wine turns Linux file names into Windows ones with the locale's character set: under LANG=C a
# directory with other than ASCII characters cannot be the working directory.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi

finish() {
  # Debian's wine keeps the server's socket in ${TMPDIR:-/tmp}/wine-XXXXXX, named in the prefix,
  # and leaves that directory behind.
  local server_directory
  server_directory=$(cat "$prefix/wineserver" 2>/dev/null || true)
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$prefix"
  case "$server_directory" in wine-?*) rm -rf "${TMPDIR:-/tmp}/$server_directory" ;; esac
}
trap finish EXIT

# The server first, persistent until killed, so that wineboot and every test attach to it rather
# than each starting one of their own.
"$wineserver" -p
start=$(date +%s)
"$wine" wineboot -i >/dev/null 2>&1
echo "run_under_wine.sh: $("$wine" --version) prefix made in $(($(date +%s) - start)) s"

# Under load a wine process now and then fails to start, without a word of output; a test that
# fails so is run again. A test that fails its checks fails every time.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --repeat until-pass:3
