#!/usr/bin/env bash
# Checks what a binding's minimal host printed on the simulated reader
# playing examples/every-kind.txt, and the photo it saved in the current
# folder. The three hosts print the same lines.
#   check-minimal-host.sh OUTPUT_FILE
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if ! grep -v '^reading cards' "$1" | diff -u "$here/minimal-host.expected" -; then
  echo "FAIL: the minimal host's output differs (- expected, + printed)"
  exit 1
fi
photo=310115197808090011.bmp
[ "$(head -c 2 "$photo" 2>/dev/null)" = BM ] || { echo "FAIL: no photo file $photo"; exit 1; }
echo "minimal host: as expected"
