#!/usr/bin/env bash
# The demo: builds the module, the simulated reader and reader-console
# natively, then plays the built-in demo scenario: cards of every kind and
# two identity cards, whose photos are saved as BMP files.
#   bash tools/demo.sh [reader-console options]   e.g. --scenario examples/front-desk.txt
# Paths in the options are taken from the folder the demo is started in. On
# Debian 12 it installs what it needs first (as root; only what is missing).
# READER_DEMO_BUILD names another build folder to use (default build/demo-run).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${READER_DEMO_BUILD:-$root/build/demo-run}"
caller="$PWD"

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
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target reader-console -j "$(nproc)" >/dev/null

# The console runs in the build folder, where the reader writes its zp.bmp:
# a relative path given for a file or folder gets the caller's folder in
# front. Everything else, a bad option too, goes to the console as it is:
# it answers a bad command line with its usage and status 2.
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario | --photos | --module)
      args+=("$1")
      shift
      if [ $# -gt 0 ]; then
        case "$1" in
          /*) args+=("$1") ;;
          *) args+=("$caller/$1") ;;
        esac
        shift
      fi
      ;;
    *) args+=("$1"); shift ;;
  esac
done
cd "$build"
echo "demo: running $build/bin/reader-console ${args[*]:-}"
exec ./bin/reader-console --photos "$build/reader-photos" "${args[@]}"
