#!/usr/bin/env bash
# Configures, builds and runs every test: in-process tests against the simulated platform and
# end-to-end tests of the built executable. Extra arguments go to cmake.
#
#   VELDRIM_BUILD_DIR  build directory (default: build at the top of the tree)
#   VELDRIM_WERROR     ON makes warnings errors (default: OFF)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELDRIM_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DVELDRIM_TESTS=ON -DVELDRIM_WERROR="${VELDRIM_WERROR:-OFF}" "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
