#!/usr/bin/env bash
# Configures, builds and runs every test: in-process tests against the simulated platform and
# end-to-end tests of the built executable.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELDRIM_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DVELDRIM_TESTS=ON "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
