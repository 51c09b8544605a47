#!/usr/bin/env bash
# Lints the manual page with mandoc and groff; fails on any message of either.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

"$root/tests/scripts/ensure_packages.sh" mandoc groff-base

page=$root/veldrim.1
messages=$( { mandoc -Tlint "$page"; groff -ww -z -man -t "$page"; } 2>&1 || true)
if [ -n "$messages" ]; then
  printf '%s\n' "$messages"
  echo "manual page: not clean"
  exit 1
fi
echo "manual page: clean"
