#!/usr/bin/env bash
# Builds library_fixture.c for other machines with clang and lld, for the
# tests of reader-console --check on both targets:
#   pe32.dll (i386 DLL), pe64.dll (x86-64 DLL), elf32.so (i386 shared object),
#   pe32-imports.dll and elf32-imports.so, which need a helper library
#   (fixture_helper.dll, libfixture_helper.so)
#   make_library_fixtures.sh SOURCE OUT_DIR
set -euo pipefail
source="$1" out="$2"
mkdir -p "$out"
find_tool() { command -v "$1" || command -v "$1-14"; }
clang="$(find_tool clang)" lld_link="$(find_tool lld-link)" ld_lld="$(find_tool ld.lld)"
pe() {  # pe NAME TARGET MACHINE [clang flags] -- [link inputs]
  local name="$1" target="$2" machine="$3"
  shift 3
  local flags=()
  while [ "$1" != -- ]; do flags+=("$1"); shift; done
  shift
  "$clang" --target="$target" -O1 "${flags[@]}" -c "$source" -o "$out/$name.obj"
  "$lld_link" /nologo /dll /noentry /nodefaultlib /machine:"$machine" /out:"$out/$name.dll" "$out/$name.obj" "$@"
}
pe pe32 i686-pc-windows-msvc x86 --
pe pe64 x86_64-pc-windows-msvc x64 --
pe fixture_helper i686-pc-windows-msvc x86 -DFIXTURE_HELPER --
pe pe32-imports i686-pc-windows-msvc x86 -DFIXTURE_NEEDS_HELPER -- "$out/fixture_helper.lib"
"$clang" --target=i686-linux-gnu -O1 -fPIC -c "$source" -o "$out/elf32.o"
"$ld_lld" -shared -o "$out/elf32.so" "$out/elf32.o"
"$clang" --target=i686-linux-gnu -O1 -fPIC -DFIXTURE_HELPER -c "$source" -o "$out/helper32.o"
"$ld_lld" -shared -soname libfixture_helper.so -o "$out/libfixture_helper.so" "$out/helper32.o"
"$clang" --target=i686-linux-gnu -O1 -fPIC -DFIXTURE_NEEDS_HELPER -c "$source" -o "$out/elf32-imports.o"
"$ld_lld" -shared -o "$out/elf32-imports.so" "$out/elf32-imports.o" "$out/libfixture_helper.so"
