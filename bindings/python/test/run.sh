#!/usr/bin/env bash
# Runs the binding's tests with Debian's python3 on the native module in
# MODULE_FOLDER, in the current folder; minimal-host runs
# examples/minimal_host.py instead, copied with reader_dravik.py into an
# empty folder, on the simulated reader playing examples/every-kind.txt.
#   run.sh MODULE_FOLDER [minimal-host]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
module_dir="$(cd "$1" && pwd)"
python="${READER_PYTHON:-/usr/bin/python3}"
limit="${BINDING_WATCHDOG_SECONDS:-240}"
if [ "${2:-tests}" = tests ]; then
  exec timeout -k 5 "$limit" "$python" "$here/test_reader_dravik.py" "$module_dir"
fi
rm -rf app && mkdir app
cp "$here/../reader_dravik.py" "$here/../examples/minimal_host.py" app/
cd app
timeout -k 5 "$limit" "$python" "$here/on_simulator.py" "$module_dir" "$here/../../../examples/every-kind.txt" \
  minimal_host.py "$module_dir/libreader_dravik.so" | tee host.out
bash "$here/../../check-minimal-host.sh" host.out "$here/../examples/minimal_host.py"
