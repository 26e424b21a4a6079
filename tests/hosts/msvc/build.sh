#!/usr/bin/env bash
# Builds the MSVC-style host: compiled for the MSVC ABI by clang, linked by
# lld-link against reader_dravik.lib and small import libraries of kernel32
# and gdi32 (system_libs.sh), without any C runtime.
#   build.sh INCLUDE_DIR LIB_DIR OUT_EXE
# INCLUDE_DIR holds reader_dravik.h, LIB_DIR reader_dravik.lib.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
include="$1" lib="$2" out="$3"
work="$(dirname "$out")/msvc_host.build"
bash "$here/system_libs.sh" "$work"
# No stack protector, no builtins: there is no C runtime to provide them.
clang --target=i686-pc-windows-msvc -O2 -fno-stack-protector -fno-builtin -Wall -Wextra -Werror \
  -I "$include" -c "$here/msvc_host.c" -o "$work/msvc_host.obj"
lld-link /nologo /nodefaultlib /entry:HostMain /subsystem:console /machine:x86 /out:"$out" \
  "$work/msvc_host.obj" "$lib/reader_dravik.lib" "$work/kernel32.lib" "$work/gdi32.lib"
