#!/usr/bin/env bash
# reader-console.exe in a folder longer than a Windows path, with the module,
# the simulated reader and kx beside it, started from another folder that
# holds a module and an SDK of its own: the console finds its files beside
# itself, never in the current folder. (Wine starts a program from such a
# folder only when asked from the Unix side, so this is a script.)
#   long_folder_test.sh BIN_DIR WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="$(cd "$1" && pwd)"
mkdir -p "$2"
work="$(cd "$2" && pwd)"
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work/long" "$work/cwd"
folder="$work/long"
while [ ${#folder} -lt 300 ]; do folder="$folder/$(printf 'l%.0s' $(seq 40))"; done
mkdir -p "$folder" "$work/cwd"
cp "$bin/reader-console.exe" "$bin/reader_dravik.dll" "$bin/Lib160.dll" "$bin/kx.dll" "$folder/"
# What the current folder holds must never be taken: another module and a partial SDK.
cp "$bin/reader_dravik.dll" "$bin/kx.dll" "$work/cwd/"
cp "$bin/partial/Lib160.dll" "$work/cwd/"

status=0
(cd "$work/cwd" && bash "$here/../tools/wine-run.sh" "$folder/reader-console.exe" --for 2) \
  >"$work/console.out" 2>"$work/console.err" || status=$?
cat "$work/console.out" "$work/console.err"
[ $status -eq 0 ] || fail "the console in the long folder answered $status"
windows_folder="Z:$(printf '%s' "$folder" | tr / '\\')"
grep -qF "module $windows_folder\\reader_dravik.dll, simulated reader playing the built-in demo" "$work/console.out" ||
  fail "the console did not take the module beside itself"
rm -rf "$work/long" "$work/cwd"
echo "PASS the console in a folder of ${#folder} characters"
