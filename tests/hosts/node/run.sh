#!/usr/bin/env bash
# Runs one case of reader_host.js with Node.js for 32-bit Windows and koffi
# under Wine, in the current folder. A watchdog fails the case when node.exe
# has not ended after NODE_HOST_WATCHDOG_SECONDS (default 30), so that a hang
# is a failure that names the case and the step it hung in.
#   run.sh MODULE_FOLDER CASE
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tools="$here/../../../tools"
module_dir="$1" case="$2"
limit="${NODE_HOST_WATCHDOG_SECONDS:-30}"

runtime="$(bash "$tools/fetch-node-win32.sh")"
# Node 22 refuses Windows before 8.1: Windows 10 for node.exe alone, so every
# other program in the prefix keeps the prefix's default.
bash "$tools/wine-run.sh" reg add 'HKCU\Software\Wine\AppDefaults\node.exe' \
  /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1

# node.exe under Wine cannot write to a pipe: files, shown afterwards.
rm -f host.out host.err
status=0
timeout -k 5 "$limit" bash "$tools/wine-run.sh" "$runtime/node.exe" "$here/reader_host.js" \
  "$module_dir" "$runtime" "$case" >host.out 2>host.err || status=$?
cat host.out
[ ! -s host.err ] || { echo "--- node.exe stderr"; cat host.err; }

if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  last="$(grep '^step: ' host.out | tail -n 1 || true)"
  echo "FAIL $case: watchdog: node.exe still running after $limit s${last:+, in ${last#step: }}"
  exit 1
fi
if [ $status -ne 0 ] || ! grep -q "^PASS $case " host.out; then
  echo "FAIL $case: node.exe exited with status $status"
  exit 1
fi
