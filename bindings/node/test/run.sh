#!/usr/bin/env bash
# Runs the binding's tests on the module in MODULE_FOLDER, in the current
# folder: under Wine with Node.js for 32-bit Windows when the folder holds the
# DLL, else with this machine's Node.js and koffi for linux x64. A watchdog
# ends a run that hangs (each test also has a timeout of its own).
# minimal-host runs examples/minimal_host.js instead, from the package as
# npm packs it, on the simulated reader playing examples/every-kind.txt.
#   run.sh MODULE_FOLDER [minimal-host]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$here/../../.."
module_dir="$(cd "$1" && pwd)"
what="${2:-tests}"
limit="${BINDING_WATCHDOG_SECONDS:-240}"

# run SCRIPT ARGS...: with this folder's node, or node.exe under Wine.
run() {
  if [ -f "$module_dir/reader_dravik.dll" ]; then
    WINE_NODE_WATCHDOG_SECONDS="$limit" bash "$repo/tools/wine-node.sh" "$@"
  else
    NODE_PATH="$(bash "$repo/tools/fetch-koffi-native.sh")/node_modules" timeout -k 5 "$limit" node "$@"
  fi
}

if [ "$what" = tests ]; then
  run "$here/reader.test.js" "$module_dir"
  exit
fi

# An application folder as npm would lay it out; koffi comes from NODE_PATH.
rm -rf app && mkdir -p app/node_modules/reader-dravik
work="$PWD"
tarball="$(cd "$here/.." && npm pack --silent --pack-destination "$work")"
tar -xzf "$tarball" -C app/node_modules/reader-dravik --strip-components=1 && rm "$tarball"
cp "$here/../examples/minimal_host.js" app/
module="$module_dir/libreader_dravik.so"
[ ! -f "$module_dir/reader_dravik.dll" ] || module="$module_dir/reader_dravik.dll"
cd app
run "$here/on_simulator.js" "$module_dir" "$repo/examples/every-kind.txt" minimal_host.js "$module" | tee host.out
bash "$here/../../check-minimal-host.sh" host.out "$here/../examples/minimal_host.js"
