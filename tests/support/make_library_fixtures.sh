#!/usr/bin/env bash
# Builds library_fixture.c for other machines with clang and lld, for the
# tests of reader-console --check on both targets:
#   pe32.dll (i386 DLL), pe64.dll (x86-64 DLL), elf32.so (i386 shared object)
#   make_library_fixtures.sh SOURCE OUT_DIR
set -euo pipefail
source="$1" out="$2"
mkdir -p "$out"
find_tool() { command -v "$1" || command -v "$1-14"; }
clang="$(find_tool clang)" lld_link="$(find_tool lld-link)" ld_lld="$(find_tool ld.lld)"
"$clang" --target=i686-pc-windows-msvc -O1 -c "$source" -o "$out/pe32.obj"
"$lld_link" /nologo /dll /noentry /nodefaultlib /machine:x86 /out:"$out/pe32.dll" "$out/pe32.obj"
"$clang" --target=x86_64-pc-windows-msvc -O1 -c "$source" -o "$out/pe64.obj"
"$lld_link" /nologo /dll /noentry /nodefaultlib /machine:x64 /out:"$out/pe64.dll" "$out/pe64.obj"
"$clang" --target=i686-linux-gnu -O1 -fPIC -c "$source" -o "$out/elf32.o"
"$ld_lld" -shared -o "$out/elf32.so" "$out/elf32.o"
