#!/usr/bin/env bash
# Runs one case of reader_host.js with Node.js for 32-bit Windows and koffi
# under Wine (tools/wine-node.sh), in the current folder. A watchdog fails
# the case when node.exe has not ended after NODE_HOST_WATCHDOG_SECONDS
# (default 30), so that a hang is a failure that names the case and the step
# it hung in.
#   run.sh MODULE_FOLDER CASE
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tools="$here/../../../tools"
module_dir="$1" case="$2"

runtime="$(bash "$tools/fetch-node-win32.sh")"
status=0
WINE_NODE_OUTPUT=host WINE_NODE_WATCHDOG_SECONDS="${NODE_HOST_WATCHDOG_SECONDS:-30}" \
  bash "$tools/wine-node.sh" "$here/reader_host.js" "$module_dir" "$runtime" "$case" || status=$?

if [ $status -eq 124 ]; then
  last="$(grep '^step: ' host.out | tail -n 1 || true)"
  echo "FAIL $case: watchdog${last:+, in ${last#step: }}"
  exit 1
fi
if [ $status -ne 0 ] || ! grep -q "^PASS $case " host.out; then
  echo "FAIL $case: node.exe exited with status $status"
  exit 1
fi
