#!/usr/bin/env bash
# Compiles ReaderDravik.cs with its tests (Mono's mcs) into the current folder
# and runs them with Mono on the native module in MODULE_FOLDER. A watchdog
# ends a run that hangs.
#   run.sh MODULE_FOLDER
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
module_dir="$(cd "$1" && pwd)"
mcs -nologo -warnaserror -r:System.Drawing.dll -out:ReaderDravikTest.exe \
  "$here/../ReaderDravik.cs" "$here/ReaderDravikTest.cs"
# The module and the simulator are found on the library path, as a host
# finds them beside itself.
LD_LIBRARY_PATH="$module_dir" exec timeout -k 5 "${BINDING_WATCHDOG_SECONDS:-240}" \
  mono ReaderDravikTest.exe "$module_dir"
