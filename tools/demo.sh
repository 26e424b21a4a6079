#!/usr/bin/env bash
# The demo: builds the module, the simulated reader and reader-console
# natively, then plays the built-in demo scenario: cards of every kind and
# two identity cards, whose photos are saved as BMP files.
#   bash tools/demo.sh [reader-console options]   e.g. --scenario examples/front-desk.txt
# On Debian 12 it installs what it needs first (as root; only what is missing).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/demo-run"

have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
need=()
for p in cmake make g++ libgtest-dev; do have "$p" || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "demo: missing packages: ${need[*]}; run this as root, or: sudo apt-get install ${need[*]}" >&2
    exit 1
  fi
  echo "demo: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

echo "demo: building in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target reader-console -j "$(nproc)" >/dev/null

# Scenario paths stay relative to where the demo was started; the photos
# and the reader's zp.bmp go into the build folder.
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) args+=("$1" "$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
cd "$build"
echo "demo: running $build/bin/reader-console ${args[*]:-}"
status=0
./bin/reader-console --photos "$build/reader-photos" "${args[@]}" || status=$?
if [ $status -eq 0 ]; then echo "demo: the photos are in $build/reader-photos"; fi
exit $status
