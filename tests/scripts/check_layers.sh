#!/usr/bin/env bash
# Checks that every include of the project's own headers in src/ goes down the layers, never up
# or sideways, in the order that CMakeLists.txt links them:
#
#   platform < runtime < files < input, output < driver
#     < hosts/hosted < hosts/posix, hosts/windows, hosts/dos, hosts/simulated
#     < hosts/command_line < each platform's main.cc
#
# A file may include its own folder and any layer below it; folders of one rank (input and
# output, the platforms) stand beside each other and include none of each other. Each include
# names its folder ("runtime/run_time.h"). Fails with one line per include that breaks this.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

# The layer of a file of src/ (its folder, hosts/ by the folder inside it), and its rank; nothing
# for a file outside the layers. A platform's main.cc stands above the command-line program that
# it runs.
layer() {
  case $1 in
    hosts/*/main.cc) echo "${1%/*}/main.cc" ;;
    hosts/*/*) echo "hosts/$(cut -d/ -f2 <<<"$1")" ;;
    *) echo "${1%%/*}" ;;
  esac
}
rank() {
  case $1 in
    platform) echo 0 ;;
    runtime) echo 1 ;;
    files) echo 2 ;;
    input | output) echo 3 ;;
    driver) echo 4 ;;
    hosts/hosted) echo 5 ;;
    hosts/posix | hosts/windows | hosts/dos | hosts/simulated) echo 6 ;;
    hosts/command_line) echo 7 ;;
    hosts/*/main.cc) echo 8 ;;
  esac
}

status=0
count=0
cd "$root/src"
while IFS= read -r file; do
  count=$((count + 1))
  folder=$(layer "$file")
  own=$(rank "$folder")
  if [[ -z $own ]]; then
    echo "src/$file: in no layer (add its folder to tests/scripts/check_layers.sh)"
    status=1
    continue
  fi
  while IFS=: read -r line header; do
    included=$(layer "$header")
    if [[ $header != */* ]]; then
      echo "src/$file:$line: includes \"$header\" without its folder"
      status=1
      continue
    fi
    [[ $included == "$folder" || ($folder == */main.cc && $included == "${folder%/main.cc}") ]] &&
      continue
    below=$(rank "$included")
    if [[ -z $below ]]; then
      echo "src/$file:$line: includes \"$header\", which is in no layer"
      status=1
    elif ((below >= own)); then
      echo "src/$file:$line: includes \"$header\": $included/ is not below $folder/"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
    sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(find . -name '*.h' -o -name '*.cc' | sed 's|^\./||' | sort)

if ((status != 0)); then exit 1; fi
echo "layers: $count files, every include goes down"
