#!/usr/bin/env bash
# Makes the documents' pictures of the viewer again: builds the win32 target,
# runs the viewer's window test (tests/gui) and keeps its screenshots in
# docs/images (reader-viewer.png, the README's, and viewer-*.png). Debian 12,
# as root; installs what is missing first.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash tools/install-deps.sh win32
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target viewer_test
bash tests/gui/viewer_test.sh build/win32/bin build/win32/testwork/viewer_gui_test docs/images
