#!/usr/bin/env bash
# Configures with a preset of CMakePresets.json, builds and runs every test: in-process tests
# against the simulated platform and end-to-end tests of the built executable. Extra arguments go
# to cmake.
#
#   VELDRIM_PRESET     the configure preset (default: default; sanitize for the sanitizer build)
#   VELDRIM_BUILD_DIR  build directory (default: the preset's, build for default, else
#                      build-PRESET, at the top of the tree)
#   VELDRIM_WERROR     ON makes warnings errors (default: OFF)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${VELDRIM_PRESET:-default}
if [ "$preset" = default ]; then build=$root/build; else build=$root/build-$preset; fi
build=${VELDRIM_BUILD_DIR:-$build}
cmake -S "$root" --preset "$preset" -B "$build" -DVELDRIM_TESTS=ON "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
