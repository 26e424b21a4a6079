#!/usr/bin/env bash
# Runs every native test suite under valgrind's memcheck with a full leak
# check. A leak (definite, indirect or possible), an invalid read or write,
# or a use of uninitialised memory fails the suite. Builds the plain native
# preset first (build/native); READER_VALGRIND_BUILD picks another folder.
#   tools/valgrind-native.sh [ctest arguments, e.g. -R soak]
# Reports: <build>/Testing/Temporary/MemoryChecker.*.log
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${READER_VALGRIND_BUILD:-build/native}"
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)"; exit 2; }

cmake --preset native -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

# --fair-sched: a thread that spins on queries must not starve the workers.
options="--leak-check=full --show-leak-kinds=definite,indirect,possible --fair-sched=yes"
options+=" --suppressions=$PWD/tools/valgrind.supp"
options+=" --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 --num-callers=40"
# Not the host runtimes of the bindings' tests (label host-runtime) nor the
# tests labelled script, shell scripts around programs: valgrind would check
# the runtime's launcher or the shell, not this project's code.
ctest --test-dir "$build" -T memcheck --output-on-failure -LE 'host-runtime|script' \
  --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite MemoryCheckCommandOptions="$options" "$@"
