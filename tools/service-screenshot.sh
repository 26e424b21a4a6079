#!/usr/bin/env bash
# Makes the picture of the reader service's own page again: builds the win32
# target, runs the browser test of that page (the service under Wine on the
# simulated reader, an identity card with a built-in portrait, in headless
# chromium) and keeps its screenshot as docs/images/reader-service-page.png.
# Debian 12, as root; installs what is missing first.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash tools/install-deps.sh win32
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target reader-service reader_dravik lib160_sim kx
mkdir -p docs/images
SERVICE_SCREENSHOT="$PWD/docs/images/reader-service-page.png" \
  bash tests/web/run.sh browser build/win32/bin build/win32/testwork/web_screenshot \
  --test-name-pattern="own page"
