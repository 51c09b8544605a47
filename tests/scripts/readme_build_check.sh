#!/usr/bin/env bash
# Runs the build commands of the README in this tree, as a user would type them: every line of
# its ```sh blocks that starts with cmake or ctest, in the README's order, installing under a
# temporary DESTDIR, then the sample of its first command. Run before and after the test suites' scripts (CI does both), it shows that
# the README's commands and the scripts share their build directories in either order.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t commands < <(awk '/^```/ { block = ($0 == "```sh"); next } block && /^(cmake|ctest) /' \
  "$root/README.md")
if ((${#commands[@]} == 0)); then
  echo "README build check: no cmake or ctest line found in README.md"
  exit 1
fi
cd "$root"
for command in "${commands[@]}"; do
  echo "README build check: $command"
  if ! DESTDIR=$work/installed bash -euo pipefail -c "$command" >"$work/log" 2>&1; then
    tail -n 20 "$work/log"
    echo "README build check: failed: $command"
    exit 1
  fi
done
# The README's first command, the sample, must run and show each line of its list with the byte
# it changed, and no other byte changed.
if ! ./examples/run_sample.sh >"$work/sample" 2>&1 ||
  ! grep -q '^veldrim exit code: 0$' "$work/sample" ||
  ! grep -Eq '^line 6: 32,0 +32 +- +04h$' "$work/sample" ||
  ! grep -q 'white.dat does not name: 0\.$' "$work/sample"; then
  cat "$work/sample"
  echo "README build check: ./examples/run_sample.sh did not show its list beside the bytes it changed"
  exit 1
fi
echo "README build check: ${#commands[@]} commands and the sample passed"
