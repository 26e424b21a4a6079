#!/usr/bin/env bash
# tools/demo.sh as a new user runs it, on an existing native build: a bad
# command line gets the console's usage and status 2, and paths are taken
# from the folder the demo is started in, and reported as such.
#   demo_script_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
demo="$here/../tools/demo.sh"
export READER_DEMO_BUILD="$1"
work="$2"
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work/caller/sub"
cd "$work/caller"

status=0
bash "$demo" --scenario >out.txt 2>err.txt || status=$?
[ $status -eq 2 ] || { cat out.txt err.txt; fail "--scenario without a file exited $status, not 2"; }
grep -q "^reader-console: --scenario needs a file$" err.txt || { cat err.txt; fail "no message for --scenario"; }
grep -q "^usage: reader-console" err.txt || { cat err.txt; fail "no usage for --scenario"; }

printf 'wait 0.1s\npresent id birthday=1990\n' >sub/bad.txt
status=0
bash "$demo" --scenario sub/bad.txt >out.txt 2>err.txt || status=$?
[ $status -eq 2 ] || { cat out.txt err.txt; fail "a bad scenario exited $status, not 2"; }
grep -qxF "reader-console: $work/caller/sub/bad.txt:2: birthday '1990' is not a date: write eight digits, year month day (19900105)" err.txt ||
  { cat err.txt; fail "the bad line is not reported with its path"; }

status=0
bash "$demo" --scenario nowhere/none.txt >out.txt 2>err.txt || status=$?
[ $status -eq 2 ] || { cat out.txt err.txt; fail "a missing scenario exited $status, not 2"; }
grep -qxF "reader-console: $work/caller/nowhere/none.txt: cannot read the scenario file" err.txt ||
  { cat err.txt; fail "the missing file is not reported with its path"; }

printf 'present id number=12345 portrait=1\nwait 1.5s\n' >sub/card.txt
bash "$demo" --scenario sub/card.txt --photos pics >out.txt 2>err.txt || { cat out.txt err.txt; fail "the demo failed"; }
grep -qxF "reader-console: summary: 0 CPU, 0 memory, 0 M1, 0 magnetic, 1 identity; 1 photo saved in $work/caller/pics" out.txt ||
  { cat out.txt; fail "the photo did not go to the caller's pics folder"; }
ls pics/idcard-*-12345.bmp >/dev/null || fail "no photo in pics/"
echo "PASS demo.sh"
