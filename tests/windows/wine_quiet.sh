#!/usr/bin/env bash
# Runs veldrim.exe under wine by hand, in the current directory, with the given arguments, and
# exits with its exit code: with nothing of wine's own on the terminal. Wine's debug channels are
# off, and the program runs in a wine prefix of its own, made quietly on the first run and kept
# for the next ones; ~/.wine is never touched.
#
#   tests/windows/wine_quiet.sh [ARGUMENT...]
#
#   VELDRIM_EXE         the program (default: build-windows/veldrim.exe at the top of the tree)
#   VELDRIM_WINEPREFIX  the wine prefix (default: build-windows/wine-prefix at the top of the tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=${VELDRIM_EXE:-$root/build-windows/veldrim.exe}
[ -f "$exe" ] || { echo "wine_quiet.sh: $exe not found; build it first (README, Windows)" >&2; exit 1; }

# The 64-bit loader itself: Debian's `wine` wrapper looks for the 32-bit one first and prints a
# hint when it is missing.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)
[ -n "$wine" ] || { echo "wine_quiet.sh: no wine found; install wine64" >&2; exit 1; }

export WINEPREFIX=${VELDRIM_WINEPREFIX:-$root/build-windows/wine-prefix}
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installers, no menu entries in $HOME.
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
# Wine turns Linux file names into Windows ones with the locale's character set.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Without a display wineboot would still try to open windows, and say so.
  env -u DISPLAY -u WAYLAND_DISPLAY "$wine" wineboot -i >/dev/null 2>&1
fi
exec "$wine" "$exe" "$@"
