#!/usr/bin/env bash
# Runs one of the reader service's Node.js test files with the packages of
# tools/fetch-web-test-deps.sh:
#   run.sh service BIN WORK    the native service (tests/web/service_test.mjs)
#   run.sh browser BIN WORK    the win32 service under Wine, in chromium (browser_test.mjs)
#   run.sh windows BIN WORK    the win32 service under Wine's service manager (windows_test.mjs)
# Arguments after WORK go to node (--test-name-pattern=..., say).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
suite="$1" bin="$(cd "$2" && pwd)" work="$(mkdir -p "$3" && cd "$3" && pwd)"
deps="$(bash "$here/../../tools/fetch-web-test-deps.sh")"
rm -rf "$work" && mkdir -p "$work"
export WEB_TEST_DEPS="$deps" SERVICE_BIN="$bin" TEST_WORK="$work" REPO="$here/../.."
exec node --test --test-reporter=spec "${@:4}" "$here/${suite}_test.mjs" 2>&1
