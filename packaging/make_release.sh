#!/usr/bin/env bash
# Builds the release files of the commit checked out, from a clean copy of it (git archive of
# HEAD: uncommitted changes are left out), and leaves them in OUTPUT_DIR:
#
#   veldrim-VERSION-linux-ARCH.deb      the Debian package (packaging/build_debian_package.sh,
#                                       its test suite run during the build)
#   veldrim-VERSION-windows-x86_64.zip  veldrim.exe, stripped, with README.txt (made of
#                                       packaging/windows_readme.txt) and LICENSE.txt
#   veldrim-VERSION-dos.zip             VELDRIM.EXE with README.TXT (packaging/dos_readme.txt)
#                                       and LICENSE.TXT
#   veldrim-VERSION.tar.gz              the sources
#   SHA256SUMS                          for sha256sum -c
#
#   packaging/make_release.sh OUTPUT_DIR
#   packaging/make_release.sh --names     prints the names of the release files of the tree as it
#                                         stands, one a line
#
# VERSION is the project's (cmake/veldrim_version.cmake): 1.1.0-dev for a tree whose CHANGELOG.md
# has entries under "Unreleased", so that no file is named as a release it is not. The text files
# in the zips have CR LF line ends.
# Two runs on the same commit give the same bytes wherever the clone is and whenever they run:
# every time stamp is the commit's (SOURCE_DATE_EPOCH), archive members come in a fixed order with
# fixed owners and modes, no path of the build machine is compiled into a program and the Windows
# linker writes no time stamp. Installs what it needs with apt-get (as root).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: packaging/make_release.sh OUTPUT_DIR | --names" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
# The names of the files for a version; the architecture is this machine's.
names() {
  printf '%s\n' "veldrim-$1-dos.zip" "veldrim-$1-linux-$(dpkg-architecture -q DEB_HOST_ARCH).deb" \
    "veldrim-$1-windows-x86_64.zip" "veldrim-$1.tar.gz"
}
if [ "$1" = --names ]; then
  names "$(cmake -DVELDRIM_FIELD=version -P "$root/cmake/veldrim_version.cmake")"
  exit 0
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)

"$root/tests/scripts/ensure_packages.sh" build-essential git zip cmake ninja-build \
  g++-mingw-w64-x86-64-posix clang lld llvm

if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "make_release.sh: uncommitted changes are left out; the release is of $(git -C "$root" rev-parse --short HEAD)" >&2
fi
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH

work=$(mktemp -d "${TMPDIR:-/tmp}/veldrim-release.XXXXXX")
current=
finish() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -n "$current" ]; then
    tail -n 40 "$work/$current.log"
    echo "make_release.sh: $current failed"
  fi
  rm -rf "$work"
}
trap finish EXIT
git -C "$root" archive --prefix=veldrim/ HEAD | tar -x -C "$work"
version=$(cmake -DVELDRIM_FIELD=version -P "$work/veldrim/cmake/veldrim_version.cmake")
name=veldrim-$version
mv "$work/veldrim" "$work/$name"
tree=$work/$name

# Runs a step with its output in a log of its own, which the end shows when the step fails. Not
# in a condition, so that the step stops at its first failing command.
step() {
  local start=$SECONDS
  current=$1
  shift
  "$@" >"$work/$current.log" 2>&1
  echo "make_release.sh: $current in $((SECONDS - start)) s"
  current=
}

# Modes and times of what goes into an archive, whatever the umask and the clock.
settle() {
  chmod -R u=rwX,go=rX "$@"
  find "$@" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# A zip of the named files of a directory, in the order given, with no extra fields (owners,
# further time stamps); its times are DOS local times, here UTC.
zip_files() {
  local directory=$1 archive=$2
  shift 2
  settle "$directory"
  rm -f "$archive"
  (cd "$directory" && TZ=UTC zip -X -D -9 -q "$archive" "$@")
}

# A text file with CR LF line ends, as Windows and DOS show it.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }

source_archive() {
  tar -C "$work" --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 \
    --numeric-owner --mode=u=rwX,go=rX -cf - "$name" | gzip -9 -n >"$work/$name.tar.gz"
}
step source source_archive

# The package script copies the tree once more, leaving out the build directories below.
step debian "$tree/packaging/build_debian_package.sh" "$work/debian"
debian_version=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
cp "$work/debian/veldrim_${debian_version}_$arch.deb" "$work/$name-linux-$arch.deb"

# Paths of the build machine (__FILE__ and the like) are written relative to the tree.
export CXXFLAGS="-ffile-prefix-map=$tree/="
windows_build() {
  cmake -S "$tree" --preset windows -DVELDRIM_TESTS=OFF
  cmake --build "$tree/build-windows" --target veldrim
  mkdir "$work/windows"
  # -p keeps the header's time stamp of the link, which is none, where strip would write its own.
  x86_64-w64-mingw32-strip -p -o "$work/windows/veldrim.exe" "$tree/build-windows/veldrim.exe"
  sed "s/@VERSION@/$version/; s/\r*$/\r/" "$tree/packaging/windows_readme.txt" >"$work/windows/README.txt"
  crlf "$tree/LICENSE" "$work/windows/LICENSE.txt"
  zip_files "$work/windows" "$work/$name-windows-x86_64.zip" LICENSE.txt README.txt veldrim.exe
}
step windows windows_build

dos_build() {
  cmake -S "$tree" --preset dos -DVELDRIM_TESTS=OFF
  cmake --build "$tree/build-dos" --target VELDRIM
  mkdir "$work/dos"
  cp "$tree/build-dos/VELDRIM.EXE" "$work/dos/VELDRIM.EXE"
  sed "s/@VERSION@/$version/; s/\r*$/\r/" "$tree/packaging/dos_readme.txt" >"$work/dos/README.TXT"
  crlf "$tree/LICENSE" "$work/dos/LICENSE.TXT"
  zip_files "$work/dos" "$work/$name-dos.zip" LICENSE.TXT README.TXT VELDRIM.EXE
}
step dos dos_build

mapfile -t files < <(names "$version")
for file in "${files[@]}"; do cp "$work/$file" "$out/$file"; done
(cd "$out" && sha256sum "${files[@]}" >SHA256SUMS)
(cd "$out" && ls -l "${files[@]}" SHA256SUMS && cat SHA256SUMS)
