#!/usr/bin/env bash
# Builds the benchmarks (native Release; win32 as the product is built, run
# under Wine) and prints one table: event latency, stop latency, idle cost,
# query cost, photo whitening and copies, the SDK spy and the reader service
# for web pages, each against the limit measured in the same run. Takes a
# few minutes; the table also lands in build/bench-results.md, and the
# distributions of event and stop latency are drawn into
# docs/images/bench-latency.png (gnuplot).
#   tools/bench.sh            everything
#   tools/bench.sh --quick    tiny sizes, a smoke run of every program
#   tools/bench.sh --native   native only      tools/bench.sh --win32   win32 only
#   tools/bench.sh --only bench_service        one program (on both targets)
# Not part of the test run: figures depend on the machine and its load.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
arguments="$*"

quick=() native=1 win32=1 only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick) ;;
    --native) win32= ;;
    --win32) native= ;;
    --only) only="${2:?--only needs a program}"; shift ;;
    *) echo "usage: tools/bench.sh [--quick] [--native|--win32] [--only PROGRAM]" >&2; exit 2 ;;
  esac
  shift
done
# Whether a program runs in this run.
runs() { [ -z "$only" ] || [ "$1" = "$only" ]; }

bash tools/install-deps.sh "$([ -n "$win32" ] && echo win32 || echo native)" >&2  # no fuzz tools
command -v gnuplot >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gnuplot-nox >/dev/null
jobs="$(nproc)"
targets=(bench_reader bench_whiten_plain bench_spy bench_service reader_dravik lib160_sim lib160_spy kx)
results="$root/build/bench-results.md"
rows="$root/build/bench-rows.md"  # filled as the programs run
mkdir -p build
: >"$rows"

if [ -n "$native" ]; then
  echo "=== build native (Release)" >&2
  cmake -S . -B build/bench-native -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/bench-native -j "$jobs" --target "${targets[@]}" bench_whiten bench_queries >&2
fi
if [ -n "$win32" ]; then
  echo "=== build win32 (RelWithDebInfo, as shipped)" >&2
  cmake -S . -B build/bench-win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/bench-win32 -j "$jobs" --target "${targets[@]}" >&2
fi

# Only the table's rows; each program prints its own header.
table_rows() { grep '^| ' | grep -v '^| Target |' || true; }

if [ -n "$native" ]; then
  work="$root/build/bench-native/benchwork"
  mkdir -p "$work"
  cd "$work"
  rm -f samples.tsv
  for program in bench_whiten bench_queries bench_reader bench_spy bench_service; do
    runs "$program" || continue
    echo "=== native $program" >&2
    samples=()
    [ "$program" != bench_reader ] || samples=(--samples samples.tsv)
    "../bin/$program" "${quick[@]}" "${samples[@]}" --no-header 2>"$program.log" | table_rows >>"$rows"
  done
  cd "$root"
fi

# CPU time of a process on Linux's own count, in nanoseconds: user and
# system time of all its threads, those that ended included (10 ms ticks).
cpu_ns() {
  [ -n "$1" ] || { echo 0; return; }
  { cat /proc/"$1"/stat 2>/dev/null || true; } |
    awk -v hz="$(getconf CLK_TCK)" '{sub(/.*\) /, ""); printf "%.0f", ($12 + $13) * 1e9 / hz}'
}
# The same for a single-threaded process, to the nanosecond.
cpu_ns_fine() {
  [ -n "$1" ] || { echo 0; return; }
  { cat /proc/"$1"/schedstat 2>/dev/null || echo 0; } | awk '{printf "%.0f", $1}'
}

# Reads a program's rows and its "# begin/end LABEL" marks from stdin and
# prints the rows, each idle row followed by one of the CPU time that Linux
# counted during its windows (all the windows of that label together) for
# the program ($1, as pgrep finds it) and for the wineserver ($server);
# "# ratio A|B|GOAL" prints A's count against B's.
count_idle_marks() {
  local pattern="$1" line label program t0 p0 s0 parts
  declare -A wall=() prog=() serv=() shown=()
  while IFS= read -r line; do
    line="${line%$'\r'}"
    case "$line" in
      "# begin "*)
        program="$(pgrep -n -f "$pattern" || true)"
        t0="$(date +%s%N)"; p0="$(cpu_ns "$program")"; s0="$(cpu_ns_fine "$server")" ;;
      "# end "*)
        label="${line#\# end }"
        wall["$label"]=$(( ${wall[$label]:-0} + $(date +%s%N) - t0 ))
        prog["$label"]=$(( ${prog[$label]:-0} + $(cpu_ns "$program") - p0 ))
        serv["$label"]=$(( ${serv[$label]:-0} + $(cpu_ns_fine "$server") - s0 )) ;;
      "# ratio "*)
        IFS='|' read -r -a parts <<<"${line#\# ratio }"
        [ -n "${wall[${parts[0]}]:-}" ] && [ -n "${wall[${parts[1]}]:-}" ] || continue
        awk -v ta="${wall[${parts[0]}]}" -v pa="${prog[${parts[0]}]}" -v sa="${serv[${parts[0]}]}" \
            -v tb="${wall[${parts[1]}]}" -v pb="${prog[${parts[1]}]}" -v sb="${serv[${parts[1]}]}" \
            -v goal="${parts[2]}" -v label="${parts[0]} against ${parts[1]}" 'BEGIN {
          a = (pa + sa) / ta * 60e3; b = (pb + sb) / tb * 60e3
          if (b <= 0) exit
          r = a / b
          printf "| win32 | %s: Linux'"'"'s count (program + wineserver) | - | - | - | - | %.1f / %.1f ms per minute | %.2fx | <= %gx: %s |\n", label, a, b, r, goal, r <= goal ? "met" : sprintf("missed: %.2fx", r / goal)
        }' ;;
      *)
        printf '%s\n' "$line"
        for label in "${!wall[@]}"; do
          [[ -z "${shown[$label]:-}" && "$line" == *"| ${label} |"* ]] || continue
          shown["$label"]=1
          awk -v t="${wall[$label]}" -v p="${prog[$label]}" -v s="${serv[$label]}" -v label="$label" 'BEGIN {
            pm = p / t * 60e3; sm = s / t * 60e3; am = pm + sm
            printf "| win32 | %s: Linux'"'"'s count, per minute: program %.1f ms + wineserver %.1f ms | %.0f s | %.1f ms (%.3f %%) | | | 0.1 %% of a core = 60 ms/min | %.2g | |\n", label, pm, sm, t / 1e9, am, am / 600, am / 60
          }'
        done ;;
    esac
  done
}

if [ -n "$win32" ]; then
  # A prefix of the benchmarks' own, so that the wineserver serves nothing
  # else and its CPU time can be counted as the module's.
  export WINEPREFIX="$root/build/bench-win32/wineprefix" WINEDEBUG=-all WINEARCH=win32
  bash tools/wine-run.sh cmd /c exit >/dev/null 2>&1 || true  # makes the prefix once
  wineserver -w 2>/dev/null || true     # the server that made it ends
  wineserver -p 600 2>/dev/null || true # one server for the whole run
  trap 'wineserver -k 2>/dev/null || true' EXIT
  server=""
  for pid in $(pgrep 'wineserver' || true); do  # wineserver, or wineserver32 on Debian
    if (tr '\0' '\n' <"/proc/$pid/environ") 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then server="$pid"; fi
  done
  work="$root/build/bench-win32/benchwork"
  mkdir -p "$work"
  cd "$work"
  for program in bench_whiten_plain bench_spy; do
    runs "$program" || continue
    echo "=== win32 $program" >&2
    bash "$root/tools/wine-run.sh" "../bin/$program.exe" "${quick[@]}" --no-header 2>"$program.log" |
      tr -d '\r' | table_rows >>"$rows"
  done
  # Around each idle window, the Linux side counts the CPU time of the
  # program's threads and of the wineserver, which Wine's own 10 ms ticks
  # cannot resolve. The program's lines end in CR LF.
  for program in bench_reader bench_service; do
    runs "$program" || continue
    echo "=== win32 $program" >&2
    samples=()
    [ "$program" != bench_reader ] || { rm -f samples.tsv; samples=(--samples samples.tsv); }
    bash "$root/tools/wine-run.sh" "../bin/$program.exe" "${quick[@]}" --no-header --idle-marks "${samples[@]}" \
      2>"$program.log" | count_idle_marks "$program.exe" | table_rows >>"$rows"
  done
  cd "$root"
fi

{
  echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(uname -sr)"
  echo "Command: tools/bench.sh ${arguments}"
  echo
  echo "| Target | Measure | n | Median | p99 | Max | Limit (same run) | Ratio | Goal |"
  echo "|---|---|---|---|---|---|---|---|---|"
  cat "$rows"
} | tee "$results"
echo "(table saved in build/bench-results.md)" >&2

# The distributions beside the table, from the samples of this run.
runs bench_reader || exit 0
plots=()
[ -z "$native" ] || plots+=("native=$root/build/bench-native/benchwork/samples.tsv")
[ -z "$win32" ] || plots+=("win32=$root/build/bench-win32/benchwork/samples.tsv")
mkdir -p docs/images
bash tools/plot-latency.sh docs/images/bench-latency.png "${plots[@]}"
echo "(distributions drawn in docs/images/bench-latency.png)" >&2
