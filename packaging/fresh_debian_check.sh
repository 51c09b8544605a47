#!/usr/bin/env bash
# Builds the Debian package as a new machine would: in a minimal Debian 12 (debootstrap
# --variant=minbase bookworm) made in a temporary directory from this machine's Debian mirror,
# with the committed tree (git archive of HEAD) copied in. packaging/build_debian_package.sh runs
# there as root and must install everything it needs itself; the package it leaves must install
# with dpkg -i, run (veldrim --version) and have its manual page found (man -w veldrim).
#
#   packaging/fresh_debian_check.sh
#
#   VELDRIM_DEBIAN_MIRROR  the mirror (default: the first one for bookworm in
#                          /etc/apt/sources.list or /etc/apt/sources.list.d/)
#   DEB_BUILD_OPTIONS      passed on to the package build, e.g. nocheck
#
# Needs root. Everything is mounted in a mount namespace of its own, so that proc, dev and sys of
# the chroot go away with it however the check ends; the chroot is removed after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
suite=bookworm
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh_debian_check.sh: needs root (debootstrap, chroot, mount)" >&2
  exit 1
fi
"$root/tests/scripts/ensure_packages.sh" debootstrap debian-archive-keyring git

# The URI of the first source of the suite: one-line entries (deb [OPTIONS] URI SUITE ...), then
# deb822 stanzas (Types, URIs, Suites).
debian_mirror() {
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -E 's/\[[^]]*\]//' | awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2 }'
  cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v suite="$suite" '
    function finish() {
      if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ")) print uris
      types = uris = suites = ""
    }
    /^[[:space:]]*$/ { finish(); next }
    /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
    /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); split($0, list, " "); uris = list[1] }
    /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
    END { finish() }'
}
mirror=${VELDRIM_DEBIAN_MIRROR:-$(debian_mirror | head -n 1)}
if [ -z "$mirror" ]; then
  echo "fresh_debian_check.sh: no $suite source in /etc/apt; set VELDRIM_DEBIAN_MIRROR" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/veldrim-fresh.XXXXXX")
chroot=$work/chroot
finish() {
  # The namespace took its mounts with it; any left here (unshare failed half-way) go first, and
  # the removal stays on this file system in any case.
  local point
  for point in $(awk -v under="$work/" 'index($5, under) == 1 { print $5 }' /proc/self/mountinfo |
    sort -r); do
    umount -l "$point" || true
  done
  rm -rf --one-file-system "$work"
}
trap finish EXIT

# What runs in the mount namespace: the chroot made, mounted, the tree copied in, the build and
# the checks of the package.
inside() {
  local start=$SECONDS
  if ! debootstrap --variant=minbase "$suite" "$chroot" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log"
    echo "fresh_debian_check.sh: debootstrap failed"
    return 1
  fi
  echo "fresh_debian_check.sh: minimal $suite from $mirror made in $((SECONDS - start)) s"
  cp -L /etc/resolv.conf "$chroot/etc/resolv.conf"
  mount -t proc proc "$chroot/proc"
  mount -t sysfs sysfs "$chroot/sys"
  # The tests open pseudo-terminals: the machine's /dev with its devpts.
  mount --rbind /dev "$chroot/dev"
  mkdir "$chroot/tmp/veldrim"
  git -C "$root" archive HEAD | tar -x -C "$chroot/tmp/veldrim"

  # As a new machine's root shell has it: no locale, nothing else in the environment.
  in_chroot() {
    chroot "$chroot" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-}" "$@"
  }
  start=$SECONDS
  if ! in_chroot /tmp/veldrim/packaging/build_debian_package.sh /tmp/out >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    echo "fresh_debian_check.sh: the package build failed"
    return 1
  fi
  echo "fresh_debian_check.sh: package built, with what it needs installed, in $((SECONDS - start)) s"
  grep -E '^[0-9]+% tests passed' "$work/build.log" || true

  local version debian_version package
  version=$(cmake -DVELDRIM_FIELD=version -P "$chroot/tmp/veldrim/cmake/veldrim_version.cmake")
  debian_version=$(cmake -DVELDRIM_FIELD=debian -P "$chroot/tmp/veldrim/cmake/veldrim_version.cmake")
  package=$(cd "$chroot/tmp/out" && ls veldrim_"$debian_version"_*.deb)
  in_chroot dpkg -i "/tmp/out/$package"
  local shown
  shown=$(in_chroot veldrim --version)
  if [ "$shown" != "veldrim $version" ]; then
    echo "fresh_debian_check.sh: veldrim --version says \"$shown\""
    return 1
  fi
  in_chroot /tmp/veldrim/tests/scripts/ensure_packages.sh man-db >/dev/null
  in_chroot man -w veldrim
  echo "fresh_debian_check.sh: $package installs, runs and has its manual page"
}
export -f inside
export root suite mirror work chroot
start=$SECONDS
unshare --mount --propagation private bash -euo pipefail -c inside
echo "fresh_debian_check.sh: passed in $((SECONDS - start)) s"
