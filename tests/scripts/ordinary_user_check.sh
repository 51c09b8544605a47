#!/usr/bin/env bash
# Runs the README's test command as an ordinary user (uid and gid 65534), as a developer who is
# not root would: in a fresh clone of the committed tree that the user owns, in a temporary
# directory removed afterwards, with a home and a temporary directory of the user's own and a
# build of the clone's own.
# Tests that need root skip there with their reason. Run it as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
user=65534
if [ "$(id -u)" != 0 ]; then
  echo "needs root to run the suite as another user" >&2
  exit 1
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/veldrim-user.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
git clone --quiet "$root" "$scratch/veldrim"
mkdir "$scratch/home" "$scratch/tmp"
chown -R "$user:$user" "$scratch"
# The user must reach its clone through the directory that mktemp made for root alone.
chmod 0755 "$scratch"
cd "$scratch/veldrim"
setpriv --reuid="$user" --regid="$user" --clear-groups env HOME="$scratch/home" \
  TMPDIR="$scratch/tmp" ./tests/run_all.sh
