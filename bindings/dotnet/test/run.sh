#!/usr/bin/env bash
# The .NET binding with Mono, in the current folder. A watchdog ends a run
# that hangs.
#   run.sh MODULE_FOLDER [tests|minimal-host|package|nuget]
# tests: builds ReaderDravik.dll from ReaderDravik/ (mcs, its XML
#   documentation complete, warnings as errors) and runs the tests against it
#   on the native module in MODULE_FOLDER and the simulated reader.
# minimal-host: examples/MinimalHost.cs on the simulated reader playing
#   examples/every-kind.txt.
# package: builds the library with ReaderDravik.csproj (xbuild) and runs the
#   minimal host compiled against that library.
# nuget: MODULE_FOLDER holds the 32-bit reader_dravik.dll; packs the library
#   and it with ReaderDravik.nuspec, installs the package into an empty folder
#   and checks where everything landed. The 64-bit module comes from
#   READER_X64_MODULE_FOLDER when it is set.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
binding="$here/.."
module_dir="$(cd "$1" && pwd)"
what="${2:-tests}"
limit="${BINDING_WATCHDOG_SECONDS:-240}"
every_kind="$here/../../../examples/every-kind.txt"
# The module and the simulator are found on the library path, as a host
# finds them beside itself.
export LD_LIBRARY_PATH="$module_dir"

# build_with_xbuild: the library as the .csproj builds it, from a copy (the
# build leaves nothing in the tree), into source/bin/Release.
build_with_xbuild() {
  rm -rf source && mkdir source
  cp -r "$binding/ReaderDravik.csproj" "$binding/ReaderDravik" source/
  xbuild /nologo /verbosity:quiet source/ReaderDravik.csproj
  for f in ReaderDravik.dll ReaderDravik.xml; do
    [ -s "source/bin/Release/$f" ] || { echo "FAIL: xbuild made no $f"; exit 1; }
  done
}

# minimal_host [LIBRARY]: compiles the minimal host in app/, against LIBRARY
# (a ReaderDravik.dll, copied beside it) or with the binding's sources, runs
# it on the simulator and checks its output.
minimal_host() {
  rm -rf app && mkdir app
  local binding_in=("$binding"/ReaderDravik/*.cs)
  if [ $# -gt 0 ]; then
    cp "$1" app/
    binding_in=(-r:ReaderDravik.dll)
  fi
  cd app
  mcs -nologo -warnaserror -r:System.Drawing.dll -main:OnSimulator -out:MinimalHost.exe "${binding_in[@]}" \
    "$binding/examples/MinimalHost.cs" "$here/OnSimulator.cs"
  # Mono's console writes in the locale's character set.
  LC_ALL=C.UTF-8 timeout -k 5 "$limit" mono MinimalHost.exe "$every_kind" | tee host.out
  bash "$here/../../check-minimal-host.sh" host.out "$binding/examples/MinimalHost.cs"
}

case "$what" in
tests)
  mcs -nologo -warnaserror -target:library -doc:ReaderDravik.xml -r:System.Drawing.dll -out:ReaderDravik.dll \
    "$binding"/ReaderDravik/*.cs
  mcs -nologo -warnaserror -r:ReaderDravik.dll -r:System.Drawing.dll -out:ReaderDravikTest.exe "$here/ReaderDravikTest.cs"
  exec timeout -k 5 "$limit" mono ReaderDravikTest.exe "$module_dir"
  ;;
minimal-host)
  minimal_host
  ;;
package)
  build_with_xbuild
  minimal_host source/bin/Release/ReaderDravik.dll
  echo "package: the library built by ReaderDravik.csproj runs the minimal host"
  ;;
nuget)
  [ -f "$module_dir/reader_dravik.dll" ] || { echo "FAIL: no reader_dravik.dll in $module_dir"; exit 1; }
  build_with_xbuild
  rm -rf x86 x64 out packages && mkdir x86 out packages
  cp "$module_dir/reader_dravik.dll" x86/
  cp "$binding/ReaderDravik.nuspec" .
  if [ -n "${READER_X64_MODULE_FOLDER:-}" ]; then
    mkdir x64 && cp "$READER_X64_MODULE_FOLDER/reader_dravik.dll" x64/
  else
    # No 64-bit module built: the package without it, said so.
    echo "nuget: no 64-bit module (READER_X64_MODULE_FOLDER unset): packed without runtimes/win-x64"
    sed -i '/\$x64\$/d' ReaderDravik.nuspec
  fi
  nuget pack ReaderDravik.nuspec -Properties "lib=source/bin/Release;x86=x86;x64=x64" -OutputDirectory out \
    -NoPackageAnalysis -Verbosity quiet
  # As a project gets it: installed from a folder of packages.
  nuget install ReaderDravik -Source "$PWD/out" -OutputDirectory packages -Verbosity quiet
  installed=packages/ReaderDravik.1.0.0
  cmp "$installed/lib/net461/ReaderDravik.dll" source/bin/Release/ReaderDravik.dll
  cmp "$installed/lib/net461/ReaderDravik.xml" source/bin/Release/ReaderDravik.xml
  cmp "$installed/runtimes/win-x86/native/reader_dravik.dll" "$module_dir/reader_dravik.dll"
  [ ! -d x64 ] || cmp "$installed/runtimes/win-x64/native/reader_dravik.dll" x64/reader_dravik.dll
  (cd "$installed" && find . -type f | sort)
  echo "nuget: the package installs the library under lib/net461 and the module under runtimes/win-x86/native"
  ;;
esac
