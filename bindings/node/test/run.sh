#!/usr/bin/env bash
# Runs the binding's tests on the module in MODULE_FOLDER, in the current
# folder: under Wine with Node.js for 32-bit Windows when the folder holds the
# DLL, else with this machine's Node.js and koffi for linux x64. A watchdog
# ends a run that hangs (each test also has a timeout of its own).
#   run.sh MODULE_FOLDER
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tools="$here/../../../tools"
module_dir="$(cd "$1" && pwd)"
limit="${BINDING_WATCHDOG_SECONDS:-240}"
if [ -f "$module_dir/reader_dravik.dll" ]; then
  WINE_NODE_WATCHDOG_SECONDS="$limit" exec bash "$tools/wine-node.sh" "$here/reader.test.js" "$module_dir"
fi
koffi="$(bash "$tools/fetch-koffi-native.sh")"
NODE_PATH="$koffi/node_modules" exec timeout -k 5 "$limit" node "$here/reader.test.js" "$module_dir"
