#!/usr/bin/env bash
# Checks that everything that names the version names the same one: the built program
# (veldrim --version), its manual page as built, the Debian package (debian/changelog), the
# release files (packaging/make_release.sh --names) and the file names of the README (its
# "Installing" section must name the package), against the version that
# cmake/veldrim_version.cmake works out from CMakeLists.txt and CHANGELOG.md (which stops here
# when those two disagree). A development version is UNRELEASED in debian/changelog; a release's
# manual page carries the release's date.
#
#   tests/scripts/version_check.sh [BUILD_DIR]    (default: build at the top of the tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
failures=0
fail() {
  echo "version check: $*"
  failures=$((failures + 1))
}

field() { cmake -DVELDRIM_FIELD="$1" -P "$root/cmake/veldrim_version.cmake"; }
version=$(field version)
debian_version=$(field debian)
date=$(field date)

shown=$("$build/veldrim" --version)
[ "$shown" = "veldrim $version" ] || fail "$build/veldrim --version says \"$shown\", not \"veldrim $version\""

title=$(head -n 1 "$build/veldrim.1")
case "$title" in
  *"\"veldrim $version\""*) ;;
  *) fail "the built manual page's title line is \"$title\", without \"veldrim $version\"" ;;
esac
if [ -n "$date" ]; then
  page_date=$(head -n 1 "$root/veldrim.1" | awk '{ print $4 }')
  [ "$page_date" = "$date" ] || fail "veldrim.1 is dated $page_date, the release $date"
fi

read -r package_line <"$root/debian/changelog"
package_version=$(sed -n 's/^veldrim (\([^)]*\)) .*/\1/p' <<<"$package_line")
distribution=$(sed -n 's/^veldrim ([^)]*) \([^;]*\);.*/\1/p' <<<"$package_line")
[ "$package_version" = "$debian_version" ] ||
  fail "debian/changelog is at \"$package_version\", the project at $debian_version"
if [ -z "$date" ] && [ "$distribution" != UNRELEASED ]; then
  fail "debian/changelog names $package_version for \"$distribution\"; a development version is UNRELEASED"
elif [ -n "$date" ] && [ "$distribution" = UNRELEASED ]; then
  fail "debian/changelog holds the release $package_version as UNRELEASED"
fi

mapfile -t release_files < <("$root/packaging/make_release.sh" --names)
for file in "${release_files[@]}"; do
  [[ "$file" == veldrim-"$version"[-.]* ]] || fail "make_release.sh names a release file $file"
done

# The README's names are written for amd64; on another machine they are read for its own.
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
known=("${release_files[@]}" "veldrim_${debian_version}_$arch.deb")
package=$(printf '%s\n' "${release_files[@]}" | grep '\.deb$')
file_names() { grep -o 'veldrim[-_][0-9][0-9A-Za-z.~+_-]*' | sed "s/amd64/$arch/" | sort -u || true; }
for file in $(file_names <"$root/README.md"); do
  printf '%s\n' "${known[@]}" | grep -qxF "$file" || fail "the README names $file, which this tree does not build"
done
awk '/^## / { inside = ($0 == "## Installing"); next } inside' "$root/README.md" | file_names |
  grep -qxF "$package" || fail "the README's Installing section does not name the package $package"

if [ "$failures" -ne 0 ]; then
  echo "version check: $failures disagreement(s) with $version"
  exit 1
fi
echo "version check: $version everywhere (package $debian_version)"
