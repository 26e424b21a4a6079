#!/usr/bin/env bash
# Draws the distributions that bench_reader --samples wrote: card-event
# latency (first SDK sighting to callback, the module's share) and stop
# latency beside its floor (waking and joining bare threads), one row of two
# pictures per target, as cumulative distributions on a logarithmic time
# axis. tools/bench.sh calls it; it needs gnuplot (Debian's gnuplot-nox).
#   tools/plot-latency.sh OUT.png TARGET=SAMPLES.tsv [TARGET=SAMPLES.tsv ...]
set -euo pipefail
out="$1"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One file per series: "microseconds fraction", sorted, for a step plot.
split_series() {  # target samples.tsv (lines may end in CR LF under Wine)
  tr -d '\r' <"$2" | awk -F '\t' -v dir="$work" -v target="$1" '
    { n[$1]++; v[$1, n[$1]] = $2 }
    END {
      for (s in n) {
        file = dir "/" target "." (++k) ".dat"
        for (i = 1; i <= n[s]; i++) print v[s, i] / 1000 > file
        close(file)
        print file "\t" s > (dir "/" target ".index")
      }
    }'
  while IFS=$'\t' read -r file series; do
    sort -g "$file" | awk -v total="$(wc -l <"$file")" '{ printf "%s %.6f\n", $1, NR / total }' >"$file.cdf"
  done <"$work/$1.index"
}

panel() {  # target kind(event|stop) title
  local target="$1" kind="$2" title="$3" plots=() file series style
  while IFS=$'\t' read -r file series; do
    case "$kind:$series" in
      event:"event: "*"1024x1260"*) continue ;;  # a photo this large is the image library's time
      event:"event: "*) style="lw 2" ;;
      stop:"stop floor: "*) style="lw 2 dt 2" ;;
      stop:"stop: "*", no card") style="lw 2" ;;
      *) continue ;;
    esac
    plots+=("'$file.cdf' using 1:2 with steps $style title '${series#*: }'")
  done < <(sort -t $'\t' -k2 "$work/$target.index")
  [ ${#plots[@]} -gt 0 ] || plots=("NaN notitle")
  # The goals on win32, under Wine: events p99 30 us, stops p99 1 ms.
  local goal=""
  case "$target:$kind" in
    win32:event) goal=30 ;;
    win32:stop) goal=1000 ;;
  esac
  echo "unset arrow; unset label"
  [ -z "$goal" ] || printf "set arrow from %s, graph 0 to %s, graph 1 nohead dt 3 lc 'black'\nset label 'goal (p99)' at %s, graph 0.95 offset 0.5,0\n" "$goal" "$goal" "$goal"
  local IFS=,
  printf "set title '%s'\nplot %s\n" "$title" "${plots[*]}"
}

script="$work/plot.gp"
targets=()
for arg in "$@"; do
  target="${arg%%=*}"
  split_series "$target" "${arg#*=}"
  targets+=("$target")
done
{
  echo "set terminal pngcairo size 1400,$((420 * ${#targets[@]})) font 'Sans,10'"
  echo "set output '$out'"
  echo "set multiplot layout ${#targets[@]},2"
  echo "set logscale x"
  echo "set grid"
  echo "set key right bottom"
  echo "set xlabel 'microseconds (log scale)'"
  echo "set ylabel 'fraction of samples at or below'"
  echo "set yrange [0:1.02]"
  for target in "${targets[@]}"; do
    panel "$target" event "$target: card event latency, first SDK sighting to callback"
    panel "$target" stop "$target: stop latency (solid) beside its floor (dashed: wake and join bare threads)"
  done
  echo "unset multiplot"
} >"$script"
gnuplot "$script"
