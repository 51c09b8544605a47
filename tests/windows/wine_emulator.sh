#!/bin/sh
# The emulator of the cross-built tests: the wine loader given as the first argument, in the
# prefix that run_under_wine.sh made for the run. Without one, wine would make or use ~/.wine of
# whoever runs ctest, so the tests refuse to start instead.
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine_emulator.sh: WINEPREFIX is not set;" \
    "run the tests with tests/windows/run_under_wine.sh" >&2
  exit 125
fi
exec "$@"
