#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan; the fuzz preset): the
# module's text rules and whitening, the spy's trace with trace2scenario's
# replay, the scenario parser, the photo from BMP file to bitmap, and
# reader-console --check's reader of library files; and runs each on its seed
# corpus for a while.
#   tools/fuzz.sh [seconds per target]      default 30
# New inputs go to build/fuzz/corpus/<target>/, never into the seed corpus in
# tests/fuzz/corpus/. A finding stops the run; its input is left in
# build/fuzz/findings/<target>/ (replay: build/fuzz/bin/fuzz_<target> FILE).
# READER_FUZZ_BUILD picks another build folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${1:-30}"
build="${READER_FUZZ_BUILD:-build/fuzz}"
targets=(module_folder mag_number id_parts remove_spaces hex_join whitening trace scenario photo)
targets+=(library_headers)  # reader-console --check's reader of library files

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets >/dev/null

summary=()
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/fuzz_$target.log"
  echo "=== fuzz $target for ${seconds}s"
  if "$build/bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
       -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    result=clean
  else
    result="FINDING (see $log and $findings/)"
    status=1
    tail -n 30 "$log"
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  summary+=("$(printf '%-14s %12s executions  %s' "$target" "${runs:-?}" "$result")")
done
echo "=== fuzz summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
exit $status
