#!/usr/bin/env bash
# Installs what the reader service's tests run with (puppeteer-core, which
# drives the system's chromium, and the ws WebSocket client) from the npm
# registry into the cache of npm-pack-pinned.sh; quick when present. Every
# package is pinned by tests/web/package-lock.json, whose sha512 integrity
# npm ci checks for each tarball; no install script runs (puppeteer-core's
# would download a browser). Prints the folder whose node_modules/ holds them.
set -euo pipefail
tools="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lock="$tools/../tests/web/package-lock.json"
key="$(sha256sum "$lock" | cut -c1-16)"

. "$tools/npm-pack-pinned.sh"
pinned_fetch_begin "web-test-deps-$key"
cp "$tools/../tests/web/package.json" "$lock" "$out/"
echo "installing the web tests' packages from $lock" >&2
(cd "$out" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2)
pinned_fetch_end
