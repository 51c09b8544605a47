#!/usr/bin/env bash
# Builds the Debian binary package from a copy of this tree in a temporary directory (so that
# dpkg-buildpackage, which writes into the parent of the source tree, leaves the tree alone),
# checks it with lintian and puts the .deb files (the package and its debug symbols), the
# .changes, the .buildinfo and the build log into the output directory.
#
#   packaging/build_debian_package.sh [OUTPUT_DIR]     (default: build-debian at the top of the tree)
#
#   DEB_BUILD_OPTIONS    passed on to the build, e.g. nocheck to skip the test suite
#   VELDRIM_LINTIAN_FAIL_ON  lintian tag levels that fail the run (default: error)
#
# The copy is of the working tree as it stands, uncommitted changes included, without .git, the
# build directories (build*/, obj-*/) and out/. A build takes about 30 s on 15 cores and under
# 2 minutes on 2, most of it compiling the tests; with nocheck about 10 s on 15 cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-debian}

# build-essential too, which dpkg-buildpackage asks for and a minimal Debian does not have.
"$root/tests/scripts/ensure_packages.sh" build-essential debhelper dpkg-dev lintian cmake \
  ninja-build g++ libgtest-dev libgmock-dev

# The package's version must be the project's: a release that bumps one and not the other would
# build a package that lies about its contents.
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
project_version=$(cmake -DVELDRIM_FIELD=debian -P "$root/cmake/veldrim_version.cmake")
if [ "$version" != "$project_version" ]; then
  echo "debian/changelog is at $version, the project at $project_version:" \
    "add a debian/changelog entry $project_version (dch -v $project_version, from devscripts)" >&2
  exit 1
fi
upstream=${version%-*}

work=$(mktemp -d "${TMPDIR:-/tmp}/veldrim-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
source_dir=$work/veldrim-$upstream
mkdir "$source_dir"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./out --exclude='./obj-*' \
  -cf - . | tar -C "$source_dir" -xf -

start=$SECONDS
jobs=()
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) ;;
  *) jobs=(-Jauto) ;;
esac
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
log=$work/veldrim_${version}_$arch.build
(cd "$source_dir" && dpkg-buildpackage -us -uc -b "${jobs[@]}") 2>&1 | tee "$log"
echo "veldrim: package built in $((SECONDS - start)) s"

changes=$work/veldrim_${version}_$arch.changes
# Every tag is shown, info, pedantic and overridden ones too; lintian leaves files in TMPDIR, so it
# gets the work directory.
TMPDIR=$work lintian --display-info --pedantic --show-overrides \
  --fail-on "${VELDRIM_LINTIAN_FAIL_ON:-error}" "$changes"

mkdir -p "$out"
cp "$work"/*_"${version}_$arch.deb" "$changes" "$work/veldrim_${version}_$arch.buildinfo" \
  "$log" "$out/"
echo "veldrim: $out/veldrim_${version}_$arch.deb"
