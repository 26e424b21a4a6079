#!/usr/bin/env bash
# What a long scenario costs: writes a scenario of LINES lines as
# trace2scenario makes them of a day's trace (a wait before each action,
# cards of every kind with their numbers, swipes, failures, delays, and an
# identity card with one of the 99 portraits every 100 lines), plays it in
# reader-console for five seconds and prints the console's peak memory
# (maximum resident set size, from /usr/bin/time). Builds the plain native
# preset first.
#   tools/scenario-memory.sh [LINES]     default 1000000
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
lines="${1:-1000000}"
command -v /usr/bin/time >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target reader-console >/dev/null

work=build/scenario-memory
mkdir -p "$work"
scenario="$work/scenario-$lines.txt"
awk -v lines="$lines" 'BEGIN {
  n = split("present cpu slot=0 id=3B8F800180 credit=\"622202*********%04d\"|remove cpu slot=0|" \
            "present cpu slot=5 id=3B0A%04X|remove cpu slot=5|present memory id=A2131091%04X|remove memory|" \
            "present m1 serial=5F3A%04X|remove m1|" \
            "swipe track1=\"%%B622202*********%04d^ZHANG/SAN^2512101?\" track2=\";622202*********%04d=*****?\"|" \
            "fail MagReset|delay writeIDData 900ms next=1|fail srd_4442 always|fail srd_4442 off|swipe unreadable", kinds, "|")
  print "# Made by trace2scenario from lib160-day.txt (personal data masked)."
  print "delay IccInit 12ms  # the median of its calls"
  print "delay writeIDData 850ms  # the median of its calls"
  for (i = 0; 3 + 2 * i < lines; ++i) {
    k = i % 50
    if (k == 49) {
      action = sprintf("present id name=\"张*\" sex=男 nation=汉 birthday=1990**** address=\"广州市天河区花城大道**号\" " \
                       "number=440106********%04d department=广州市公安局天河分局 start=20150320 end=20350320 portrait=%d",
                       i % 10000, i % 99 + 1)
    } else if (k == 48) {
      action = "remove id"
    } else {
      action = sprintf(kinds[k % n + 1], i % 10000, i % 10000)
    }
    printf "wait 0.%03ds\n%s  # line %d\n", i % 900 + 50, action, i * 7 + 40
  }
}' >"$scenario"

/usr/bin/time -v build/native/bin/reader-console --scenario "$scenario" --for 5 --photos "$work/photos" \
  >"$work/console.out" 2>"$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
head -n 1 "$work/console.out"
echo "$(wc -l <"$scenario") lines, $(du -h "$scenario" | cut -f1): peak memory" \
  "$(sed -n 's/^\tMaximum resident set size (kbytes): //p' "$work/time.txt") kB"
