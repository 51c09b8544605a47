#!/usr/bin/env bash
# Configures with a preset of CMakePresets.json, builds and runs every test: in-process tests
# against the simulated platform and end-to-end tests of the built executable, then says which
# tests were skipped and why. Extra arguments go to cmake; the exit status is ctest's.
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
# The whole output of every test stays in ctest's log, where the reasons of the skips are read.
status=0
ctest --test-dir "$build" --output-on-failure --test-output-size-passed 65536 -j "$(nproc)" ||
  status=$?
"$root/tests/scripts/skipped_tests.sh" "$build" || true
exit "$status"
