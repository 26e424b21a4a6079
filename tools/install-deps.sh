#!/usr/bin/env bash
# Installs what building and testing both targets needs on Debian 12, as
# root. Idempotent, and quick when everything is there already.
#   tools/install-deps.sh           native and win32 toolchains, Wine
#   tools/install-deps.sh native    only the native build and its tests
set -euo pipefail
what="${1:-all}"

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# clang and lld build the foreign library files of reader-console --check's tests.
for p in cmake g++ make libgtest-dev libbenchmark-dev valgrind clang lld; do have "$p" || need+=("$p"); done
if [ "$what" != native ]; then
  # llvm: llvm-dlltool makes the MSVC import library; zip and unzip: the
  # release package and its test.
  for p in g++-mingw-w64-i686 binutils-mingw-w64-i686 wine llvm zip unzip; do have "$p" || need+=("$p"); done
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    updated=
  fi
  have wine32:i386 || need+=("wine32:i386")
  command -v npm >/dev/null || need+=(nodejs npm)  # fetches the Node.js host test's runtime
fi
if [ "$what" = fuzz ] || [ "$what" = all ]; then
  for p in clang libclang-rt-14-dev; do have "$p" || need+=("$p"); done
fi

if [ ${#need[@]} -gt 0 ] || [ -n "${updated+x}" ]; then
  echo "installing: ${need[*]:-(package lists)}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  [ ${#need[@]} -eq 0 ] || apt-get install -y -qq "${need[@]}" >/dev/null
fi

# Node.js for 32-bit Windows and koffi, for the Node.js host test.
[ "$what" = native ] || bash "$(dirname "${BASH_SOURCE[0]}")/fetch-node-win32.sh" >/dev/null
