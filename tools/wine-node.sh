#!/usr/bin/env bash
# Runs a script with Node.js for 32-bit Windows and koffi
# (tools/fetch-node-win32.sh) under Wine, in the current folder, with koffi
# on NODE_PATH and the Windows version node.exe needs. node.exe under Wine
# cannot write to a pipe: its output goes to files (WINE_NODE_OUTPUT.out and
# .err, default node.out and node.err), shown once it has ended. A watchdog
# ends it after WINE_NODE_WATCHDOG_SECONDS (default 30); the status is 124
# then. Otherwise the status is node.exe's.
#   wine-node.sh SCRIPT ARGS...
set -euo pipefail
tools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
output="${WINE_NODE_OUTPUT:-node}"
limit="${WINE_NODE_WATCHDOG_SECONDS:-30}"

runtime="$(bash "$tools/fetch-node-win32.sh")"
# Node 22 refuses Windows before 8.1: Windows 10 for node.exe alone, so every
# other program in the prefix keeps the prefix's default.
bash "$tools/wine-run.sh" reg add 'HKCU\Software\Wine\AppDefaults\node.exe' \
  /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1

rm -f "$output.out" "$output.err"
status=0
NODE_PATH="$runtime/node_modules" timeout -k 5 "$limit" bash "$tools/wine-run.sh" "$runtime/node.exe" "$@" \
  >"$output.out" 2>"$output.err" || status=$?
cat "$output.out"
[ ! -s "$output.err" ] || { echo "--- node.exe stderr"; cat "$output.err"; }
[ $status -ne 137 ] || status=124  # the watchdog's kill after its TERM
if [ $status -eq 124 ]; then
  echo "wine-node: watchdog: node.exe still running after $limit s"
fi
exit $status
