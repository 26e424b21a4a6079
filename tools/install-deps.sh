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
# python3; Node.js is the machine's own when it has one.
for p in mono-mcs mono-runtime libmono-i18n-cjk4.0-cil libmono-system-drawing4.0-cil python3; do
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

# koffi for the Node.js binding's tests; Node.js for 32-bit Windows and
# koffi, for the Node.js tests under Wine.
bash "$(dirname "${BASH_SOURCE[0]}")/fetch-koffi-native.sh" >/dev/null
# puppeteer-core and ws for the reader service's tests.
bash "$(dirname "${BASH_SOURCE[0]}")/fetch-web-test-deps.sh" >/dev/null
[ "$what" = native ] || bash "$(dirname "${BASH_SOURCE[0]}")/fetch-node-win32.sh" >/dev/null
