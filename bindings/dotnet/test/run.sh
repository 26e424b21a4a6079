#!/usr/bin/env bash
# Compiles ReaderDravik.cs with its tests (Mono's mcs) into the current folder
# and runs them with Mono on the native module in MODULE_FOLDER; minimal-host
# compiles and runs examples/MinimalHost.cs instead, on the simulated reader
# playing examples/every-kind.txt. A watchdog ends a run that hangs.
#   run.sh MODULE_FOLDER [minimal-host]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
module_dir="$(cd "$1" && pwd)"
limit="${BINDING_WATCHDOG_SECONDS:-240}"
# The module and the simulator are found on the library path, as a host
# finds them beside itself.
export LD_LIBRARY_PATH="$module_dir"
if [ "${2:-tests}" = tests ]; then
  mcs -nologo -warnaserror -r:System.Drawing.dll -out:ReaderDravikTest.exe \
    "$here/../ReaderDravik.cs" "$here/ReaderDravikTest.cs"
  exec timeout -k 5 "$limit" mono ReaderDravikTest.exe "$module_dir"
fi
rm -rf app && mkdir app && cd app
mcs -nologo -warnaserror -r:System.Drawing.dll -main:OnSimulator -out:MinimalHost.exe \
  "$here/../ReaderDravik.cs" "$here/../examples/MinimalHost.cs" "$here/OnSimulator.cs"
# Mono's console writes in the locale's character set.
LC_ALL=C.UTF-8 timeout -k 5 "$limit" mono MinimalHost.exe "$here/../../../examples/every-kind.txt" | tee host.out
bash "$here/../../check-minimal-host.sh" host.out "$here/../examples/MinimalHost.cs"
