#!/usr/bin/env bash
# Builds Free Pascal's cross compiler for 32-bit Windows (ppcross386) and its
# run-time library for i386-win32 from Debian's fpc-source with Debian's fpc,
# which compiles for Linux only, into the cache of npm-pack-pinned.sh (about
# 15 s, once); quick when present. For the Delphi host of the package test.
# Prints the folder: ppcross386 and units/ beside it. Exit status 2, with the
# reason, when fpc or fpc-source is not installed.
set -euo pipefail

command -v fpc >/dev/null || { echo "fpc is not installed (tools/install-deps.sh)" >&2; exit 2; }
version="$(fpc -iV)"
source="/usr/share/fpcsrc/$version"
[ -d "$source/compiler" ] && [ -d "$source/rtl" ] ||
  { echo "$source holds no compiler and rtl: fpc-source is not installed (tools/install-deps.sh)" >&2; exit 2; }
command -v fpcmake >/dev/null || { echo "fpcmake is not installed: fp-utils (tools/install-deps.sh)" >&2; exit 2; }
host="$(fpc -iTP)-$(fpc -iTO)"
# The host's own RTL units and message file, which Debian puts beside its fpc.
host_units=(/usr/lib/*/fpc/"$version"/units/"$host"/rtl)
messages=(/usr/lib/*/fpc/"$version"/msg/errore.msg)
[ -d "${host_units[0]}" ] && [ -f "${messages[0]}" ] || { echo "no RTL units or messages of fpc $version for $host" >&2; exit 2; }

. "$(dirname "${BASH_SOURCE[0]}")/npm-pack-pinned.sh"
pinned_fetch_begin "fpc-$version-i386-win32"
echo "building Free Pascal $version for i386-win32" >&2
cp -r "$source/compiler" "$source/rtl" "$work/"
log="$work/build.log"
(
  cd "$work/compiler"
  mkdir -p units
  # Debian's source lacks the generated message tables and some make
  # fragments; both are made here as upstream's make would.
  fpc -n -Fu"${host_units[0]}" -FE. -FUunits utils/msg2inc.pp
  ./msg2inc "${messages[0]}" msg msg
  fpc -Ur -Xs -O2 -n -Fu"${host_units[0]}" -Fui386 -Fusystems -Fux86 -Fii386 -FE. -FUunits \
    -dRELEASE -di386 -dGDB -oppcross386 pp.pas
  cd ../rtl
  touch i386/makefile.cpu
  (cd win32 && fpcmake -Twin32 && cd .. && fpcmake -Twin32)
  make -C win32 FPC="$work/compiler/ppcross386" OS_TARGET=win32 CPU_TARGET=i386
) >"$log" 2>&1 || { tail -n 30 "$log" >&2; echo "building Free Pascal for i386-win32 failed" >&2; exit 1; }
mv "$work/compiler/ppcross386" "$out/"
mv "$work/rtl/units/i386-win32" "$out/units"
pinned_fetch_end
