#!/usr/bin/env bash
# Runs the binding's tests with Debian's python3 on the native module in
# MODULE_FOLDER, in the current folder; minimal-host runs
# examples/minimal_host.py instead, copied with the package into an empty
# folder, on the simulated reader playing examples/every-kind.txt. package
# builds the wheel offline (Debian's setuptools and wheel), installs it into a
# fresh venv, runs both example hosts with that venv's Python from an empty
# folder, and checks the package and the examples with mypy --strict.
#   run.sh MODULE_FOLDER [minimal-host|package]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
binding="$here/.."
module_dir="$(cd "$1" && pwd)"
python="${READER_PYTHON:-/usr/bin/python3}"
limit="${BINDING_WATCHDOG_SECONDS:-240}"
every_kind="$here/../../../examples/every-kind.txt"
what="${2:-tests}"
if [ "$what" = tests ]; then
  exec timeout -k 5 "$limit" "$python" "$here/test_reader_dravik.py" "$module_dir"
fi

# on_simulator HOST_PYTHON HOST: the host on the simulator, its output in HOST.out.
on_simulator() {
  timeout -k 5 "$limit" "$1" "$here/on_simulator.py" "$module_dir" "$every_kind" "$2" \
    "$module_dir/libreader_dravik.so" | tee "$2.out"
}

if [ "$what" = minimal-host ]; then
  rm -rf app && mkdir app
  cp -r "$binding/reader_dravik" "$binding/examples/minimal_host.py" app/
  cd app
  on_simulator "$python" minimal_host.py
  bash "$here/../../check-minimal-host.sh" minimal_host.py.out "$binding/examples/minimal_host.py"
  exit
fi

# The wheel, built from a copy so that the build leaves nothing in the tree.
rm -rf source dist venv app
mkdir source app
cp -r "$binding/pyproject.toml" "$binding/README.md" "$binding/reader_dravik" source/
"$python" -m pip wheel --quiet --no-deps --no-build-isolation --no-index --wheel-dir dist ./source
"$python" -m venv venv
venv/bin/python -m pip install --quiet --no-index --no-deps dist/reader_dravik-*.whl
cp "$binding/examples/minimal_host.py" "$binding/examples/asyncio_host.py" app/
cd app
for host in minimal_host.py asyncio_host.py; do
  echo "--- $host"
  on_simulator ../venv/bin/python "$host"
done
bash "$here/../../check-minimal-host.sh" minimal_host.py.out "$binding/examples/minimal_host.py"
grep -v '^reading cards' asyncio_host.py.out | diff -u "$here/../../minimal-host.expected" - ||
  { echo "FAIL: the asyncio host's output differs (- expected, + printed)"; exit 1; }
# The installed package as a host's type checker sees it (its py.typed), and
# the examples against it.
mypy --strict --no-incremental --python-executable ../venv/bin/python -p reader_dravik
mypy --strict --no-incremental --python-executable ../venv/bin/python minimal_host.py asyncio_host.py
echo "package: the wheel installs into a fresh venv, both hosts as expected, mypy --strict clean"
