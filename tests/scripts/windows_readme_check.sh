#!/usr/bin/env bash
# Checks the Windows zip's README.txt (packaging/windows_readme.txt) against the program: it names
# every option that the usage names, fits a console 80 columns wide, and gives none of the Linux
# build's advice, which a Windows user cannot follow.
#
#   tests/scripts/windows_readme_check.sh [VELDRIM]   (default: build/veldrim)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-$root/build/veldrim}
readme=$root/packaging/windows_readme.txt

problems=()
options=$("$program" --help | grep -oE '(^| )--?[a-z][a-z-]*' | tr -d ' ' | sort -u)
for option in $options /?; do
  grep -qE -- "(^| )$(sed 's/[?]/[?]/' <<<"$option")([ ,;]|$)" "$readme" ||
    problems+=("names no $option")
done
while IFS= read -r line; do problems+=("a line wider than 79 columns: $line"); done \
  < <(awk 'length > 79' "$readme")
while IFS= read -r line; do problems+=("Linux advice: $line"); done \
  < <(grep -E "(^|[^a-z])(sed|tr|chmod|man) |/usr/|\.md\b" "$readme" || true)

if ((${#problems[@]} > 0)); then
  printf 'windows_readme.txt: %s\n' "${problems[@]}"
  exit 1
fi
echo "windows_readme.txt: every option named, no line too wide, no Linux advice"
