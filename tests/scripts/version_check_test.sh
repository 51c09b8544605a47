#!/usr/bin/env bash
# Shows that tests/scripts/version_check.sh fails on each way the version can disagree and passes
# on this tree, on it as a development version and on that dated as a release: each case edits a
# copy of the files that name the version, with a stand-in for the built program and manual page,
# and runs the check on it. A released tree is made a development version of its number first, so
# that every case starts from the same kind of tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veldrim-version-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
files=(CMakeLists.txt CHANGELOG.md README.md veldrim.1 debian/changelog
  cmake/veldrim_version.cmake packaging/make_release.sh tests/scripts/version_check.sh)
this_version=$(cmake -DVELDRIM_FIELD=version -P "$root/cmake/veldrim_version.cmake")
number=$(cmake -DVELDRIM_FIELD=number -P "$root/cmake/veldrim_version.cmake")
version=$number-dev

# A copy of the files, and a build directory whose program says "veldrim SHOWN" and whose manual
# page is titled as the build titles it.
copy() {
  local tree=$work/$1 shown=$2
  rm -rf "$tree"
  mkdir -p "$tree/build"
  for file in "${files[@]}"; do
    mkdir -p "$tree/$(dirname "$file")"
    cp "$root/$file" "$tree/$file"
  done
  if [ "$this_version" = "$number" ] && [ "$1" != as_is ]; then
    as_development "$tree"
  fi
  printf '#!/bin/sh\necho "veldrim %s"\n' "$shown" >"$tree/build/veldrim"
  chmod +x "$tree/build/veldrim"
  sed "1s/\"veldrim\"/\"veldrim $shown\"/" "$tree/veldrim.1" >"$tree/build/veldrim.1"
}

# Makes the copy of a released tree the development version of its number, as it stood before
# the release's commit.
as_development() {
  local tree=$1
  sed -i "0,/^## $number (.*)\$/s//## Unreleased/" "$tree/CHANGELOG.md"
  sed -i "1s/($number-1) unstable;/($number~dev-1) UNRELEASED;/" "$tree/debian/changelog"
  sed -i "s/veldrim-$number-/veldrim-$version-/g; s/veldrim_$number-1_/veldrim_${version/-/\~}-1_/g" \
    "$tree/README.md"
}

# Dates the copy as the release of its number, as a release's commit does.
date_release() {
  local tree=$1
  sed -i "s/^## Unreleased\$/## $number (2027-02-01)/" "$tree/CHANGELOG.md"
  sed -i "1s/([^)]*) UNRELEASED;/($number-1) unstable;/" "$tree/debian/changelog"
  sed -i "1s/^\\(\\.TH VELDRIM 1 \\)[^ ]*/\\12027-02-01/" "$tree/veldrim.1"
  sed -i "s/veldrim-$version-/veldrim-$number-/g; s/veldrim_${version/-/\~}-1_/veldrim_$number-1_/g" \
    "$tree/README.md"
}

failed=0
expect() {
  local name=$1 wanted=$2 tree=$work/$1
  local status=0
  "$tree/tests/scripts/version_check.sh" "$tree/build" >"$work/$name.log" 2>&1 || status=$?
  if { [ "$wanted" = pass ] && [ "$status" -ne 0 ]; } || { [ "$wanted" = fail ] && [ "$status" -eq 0 ]; }; then
    cat "$work/$name.log"
    echo "version check test: $name: expected the check to $wanted"
    failed=1
  fi
}

copy as_is "$this_version"
expect as_is pass

copy development "$version"
expect development pass

copy released "$number"
date_release "$work/released"
expect released pass

copy program_behind "${number%.*}.0"
expect program_behind fail

copy released_program_dev "$version"
date_release "$work/released_program_dev"
expect released_program_dev fail

copy number_not_raised "$version"
sed -i "s/^project(veldrim VERSION [^ )]*/project(veldrim VERSION 1.0.0/" "$work/number_not_raised/CMakeLists.txt"
expect number_not_raised fail

copy changelog_dated_alone "$version"
sed -i "s/^## Unreleased\$/## $number (2027-02-01)/" "$work/changelog_dated_alone/CHANGELOG.md"
expect changelog_dated_alone fail

copy package_as_release "$version"
sed -i "1s/([^)]*) UNRELEASED;/($number-1) unstable;/" "$work/package_as_release/debian/changelog"
expect package_as_release fail

copy readme_old_names "$version"
sed -i "s/veldrim-$version-linux/veldrim-1.0.0-linux/" "$work/readme_old_names/README.md"
expect readme_old_names fail

copy manual_page_untitled "$version"
sed -i "1s/\"veldrim [^\"]*\"/\"veldrim\"/" "$work/manual_page_untitled/build/veldrim.1"
expect manual_page_untitled fail

copy released_page_undated "$number"
date_release "$work/released_page_undated"
sed -i "1s/2027-02-01/2026-12-21/" "$work/released_page_undated/veldrim.1"
expect released_page_undated fail

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "version check test: passed"
