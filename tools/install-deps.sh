#!/usr/bin/env bash
# Installs what building and testing both targets needs on Debian 12, as
# root. Idempotent, and quick when everything is there already.
#   tools/install-deps.sh           native and win32 toolchains, Wine, Xvfb
#   tools/install-deps.sh native    only the native build and its tests
set -euo pipefail
what="${1:-all}"

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# clang and lld build the foreign library files of reader-console --check's tests.
for p in cmake g++ make libgtest-dev libbenchmark-dev valgrind clang lld; do have "$p" || need+=("$p"); done
# The reader service for web pages: Boost.Beast and Asio, nlohmann-json (for
# both targets, headers only), and chromium for its browser test.
for p in libboost-dev nlohmann-json3-dev chromium; do have "$p" || need+=("$p"); done
# The bindings' runtimes: Mono with code page 936 and System.Drawing, and
# python3; Node.js is the machine's own when it has one. Their packages'
# tests: xbuild with the reference assemblies (mono-devel) and nuget for the
# .NET library and package; venv, pip, setuptools and wheel to build and
# install the wheel offline, and mypy.
for p in mono-mcs mono-runtime libmono-i18n-cjk4.0-cil libmono-system-drawing4.0-cil python3 \
         mono-devel mono-xbuild nuget python3-venv python3-pip python3-setuptools python3-wheel mypy; do
  have "$p" || need+=("$p")
done
command -v npm >/dev/null || need+=(nodejs npm)
if [ "$what" != native ]; then
  # llvm: llvm-dlltool makes the MSVC import library; zip and unzip: the
  # release package and its test.
  for p in g++-mingw-w64-i686 binutils-mingw-w64-i686 wine llvm zip unzip; do have "$p" || need+=("$p"); done
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    updated=
  fi
  have wine32:i386 || need+=("wine32:i386")
  # The viewer's window test: a virtual screen, screenshots, a Chinese font.
  for p in xvfb x11-apps imagemagick fonts-wqy-microhei; do have "$p" || need+=("$p"); done
  # The package test's Delphi host: Free Pascal and its sources, from which
  # tools/build-fpc-win32.sh builds the compiler for 32-bit Windows (the
  # compiler and its utilities only, not the fpc package's IDE and units).
  for p in fp-compiler fp-utils fpc-source; do have "$p" || need+=("$p"); done
fi
if [ "$what" != native ]; then
  # Code page 936 under Wine, and folder names outside ASCII (tests that
  # make such folders run Wine under a UTF-8 locale): zh_CN.UTF-8 is made
  # here; C.UTF-8 comes with the C library.
  have locales || need+=(locales)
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

if [ "$what" != native ] && ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
  echo "making the locale zh_CN.UTF-8"
  sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi

# koffi for the Node.js binding's tests and TypeScript for its typings test;
# Node.js for 32-bit Windows and koffi, for the Node.js tests under Wine.
bash "$(dirname "${BASH_SOURCE[0]}")/fetch-koffi-native.sh" >/dev/null
bash "$(dirname "${BASH_SOURCE[0]}")/fetch-typescript.sh" >/dev/null
# puppeteer-core and ws for the reader service's tests.
bash "$(dirname "${BASH_SOURCE[0]}")/fetch-web-test-deps.sh" >/dev/null
[ "$what" = native ] || bash "$(dirname "${BASH_SOURCE[0]}")/fetch-node-win32.sh" >/dev/null
