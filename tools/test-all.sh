#!/usr/bin/env bash
# Builds both targets and runs every suite: native plain, native ASan+UBSan,
# native TSan, and win32 under Wine (the double-byte suites again under code
# page 936); then the native suites under valgrind, a short run of each
# fuzzer and a smoke run of the benchmarks. Installs what is missing
# first. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash tools/install-deps.sh

jobs="$(nproc)"
presets=(native native-asan native-tsan win32)
for preset in "${presets[@]}"; do
  echo "=== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# One wineserver for the whole win32 run: every Wine process start is slow
# enough without starting a server each time.
export WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all WINEARCH=win32
wineserver -p 600 2>/dev/null || true  # "already running" is fine
bash tools/wine-run.sh cmd /c exit >/dev/null 2>&1 || true  # makes the prefix once
trap 'wineserver -k 2>/dev/null || true' EXIT

status=0
for preset in native native-asan native-tsan win32 win32-cp936; do
  echo "=== test $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done

echo "=== valgrind memcheck over the native suites"
bash tools/valgrind-native.sh -j "$jobs" || status=1

echo "=== fuzz briefly: the text rules, the trace and its replay, scenarios, photos"
bash tools/fuzz.sh "${READER_FUZZ_SECONDS:-20}" || status=1

# The benchmarks assert nothing; a tiny run shows that each still works.
echo "=== benchmark smoke run"
mkdir -p build/native/benchwork build/win32/benchwork
(cd build/native/benchwork && ../bin/bench_reader --quick && ../bin/bench_whiten --quick &&
  ../bin/bench_queries --quick && ../bin/bench_spy --quick && ../bin/bench_service --quick) >/dev/null 2>&1 ||
  { echo "native benchmark smoke run failed"; status=1; }
(cd build/win32/benchwork && bash ../../../tools/wine-run.sh ../bin/bench_reader.exe --quick &&
  bash ../../../tools/wine-run.sh ../bin/bench_whiten_plain.exe --quick &&
  bash ../../../tools/wine-run.sh ../bin/bench_spy.exe --quick &&
  bash ../../../tools/wine-run.sh ../bin/bench_service.exe --quick) >/dev/null 2>&1 ||
  { echo "win32 benchmark smoke run failed"; status=1; }
[ $status -eq 0 ] && echo "all suites passed on every target" || echo "SOME SUITES FAILED"
exit $status
