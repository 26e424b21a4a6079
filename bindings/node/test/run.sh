#!/usr/bin/env bash
# Runs the binding's tests on the module in MODULE_FOLDER, in the current
# folder: under Wine with Node.js for 32-bit Windows when the folder holds the
# DLL, else with this machine's Node.js and koffi for linux x64. A watchdog
# ends a run that hangs (each test also has a timeout of its own).
# minimal-host runs examples/minimal_host.js instead, from the package as
# npm packs it, on the simulated reader playing examples/every-kind.txt.
# package (natively) installs the packed package into an empty project with
# npm, checks test/typed_host.mts against its declarations with tsc --strict,
# and runs the minimal host and the typed one (an ES module) from there.
#   run.sh MODULE_FOLDER [minimal-host|package]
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

work="$PWD"
tarball="$(cd "$here/.." && npm pack --silent --pack-destination "$work")"

if [ "$what" = package ]; then
  # The package as an application gets it: npm installs it and koffi 3.3.6
  # (with the addon for this platform) from the registry, or from npm's cache
  # where the fetch scripts left them.
  bash "$repo/tools/fetch-koffi-native.sh" >/dev/null
  rm -rf project && mkdir project && mv "$tarball" project/
  cd project
  echo '{"name": "host", "version": "1.0.0", "private": true}' >package.json
  npm install --silent --ignore-scripts --no-audit --no-fund --prefer-offline "./$tarball"
  grep -q '"version": "3.3.6"' node_modules/koffi/package.json || { echo "FAIL: npm installed another koffi"; exit 1; }
  ts="$(bash "$repo/tools/fetch-typescript.sh")"
  cp "$here/typed_host.mts" "$here/../examples/minimal_host.js" .
  node "$ts/node_modules/typescript/bin/tsc" --strict --noEmitOnError --module node16 --moduleResolution node16 \
    --target es2022 --typeRoots "$ts/node_modules/@types" --types node typed_host.mts
  module="$module_dir/libreader_dravik.so"
  for host in minimal_host.js typed_host.mjs; do
    echo "--- $host"
    NODE_PATH="$PWD/node_modules" timeout -k 5 "$limit" node "$here/on_simulator.js" "$module_dir" \
      "$repo/examples/every-kind.txt" "$host" "$module" | tee "$host.out"
  done
  bash "$here/../../check-minimal-host.sh" minimal_host.js.out "$here/../examples/minimal_host.js"
  grep -v '^reading cards' typed_host.mjs.out | diff -u "$here/../../minimal-host.expected" - ||
    { echo "FAIL: the typed host's output differs (- expected, + printed)"; exit 1; }
  echo "package: installed with npm, typed host checked by tsc --strict, both hosts as expected"
  exit
fi

# An application folder as npm would lay it out; koffi comes from NODE_PATH.
rm -rf app && mkdir -p app/node_modules/reader-dravik
tar -xzf "$tarball" -C app/node_modules/reader-dravik --strip-components=1 && rm "$tarball"
cp "$here/../examples/minimal_host.js" app/
module="$module_dir/libreader_dravik.so"
[ ! -f "$module_dir/reader_dravik.dll" ] || module="$module_dir/reader_dravik.dll"
cd app
run "$here/on_simulator.js" "$module_dir" "$repo/examples/every-kind.txt" minimal_host.js "$module" | tee host.out
bash "$here/../../check-minimal-host.sh" host.out "$here/../examples/minimal_host.js"
