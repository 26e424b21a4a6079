#!/usr/bin/env bash
# Checks what a binding's minimal host printed on the simulated reader
# playing examples/every-kind.txt, the photo it saved in the current folder,
# and that docs/host-guide.md shows that host and that output as they are.
# The three hosts print the same lines.
#   check-minimal-host.sh OUTPUT_FILE HOST_SOURCE
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
expected="$here/minimal-host.expected"
if ! grep -v '^reading cards' "$1" | diff -u "$expected" -; then
  echo "FAIL: the minimal host's output differs (- expected, + printed)"
  exit 1
fi
photo=310115197808090011.bmp
[ "$(head -c 2 "$photo" 2>/dev/null)" = BM ] || { echo "FAIL: no photo file $photo"; exit 1; }
guide="$(cat "$here/../docs/host-guide.md")"
[[ "$guide" == *"$(cat "$2")"* ]] || { echo "FAIL: docs/host-guide.md does not show $2 as it is"; exit 1; }
[[ "$guide" == *"$(cat "$expected")"* ]] || { echo "FAIL: docs/host-guide.md does not show its output"; exit 1; }
echo "minimal host: as expected, and as the guide shows it"
