#!/usr/bin/env bash
# Makes the import libraries of kernel32 and gdi32 that the MSVC-style host
# links, from the small .def files beside this script: there is no Windows
# SDK here.
#   system_libs.sh OUT_DIR     writes OUT_DIR/kernel32.lib and OUT_DIR/gdi32.lib
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$1"
dlltool="$(command -v llvm-dlltool || command -v llvm-dlltool-14)"
for system in kernel32 gdi32; do
  "$dlltool" -m i386 -k -d "$here/$system.def" -l "$1/$system.lib"
done
