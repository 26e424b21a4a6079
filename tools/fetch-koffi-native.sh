#!/usr/bin/env bash
# Fetches the koffi FFI and its linux x64 addon from the npm registry, for the
# Node.js binding's tests with the machine's own Node.js, into the cache of
# npm-pack-pinned.sh; quick when present. The tarballs must match the
# integrity pinned below, and no install script of theirs runs. Prints the
# folder whose node_modules/ holds them (for NODE_PATH).
set -euo pipefail

koffi_version=3.3.6  # the same as fetch-node-win32.sh's
koffi_integrity=sha512-pPqCZg8o4laLvzxySGEju/T1Fd+eCJTVnJmcH6h1u98HFRoBQ9EokNuBSj3NxIQdzkEPRxPnHKjhBVkLeB+X0g==
addon_integrity=sha512-RTRbVTZ1rf1GFowSsbuU2acYoRq66ZwJGh+rTgau1Cat3muv2884p0FRH6UKfwlgWkpjIHJ7N8N0liM7Oe2eAQ==

. "$(dirname "${BASH_SOURCE[0]}")/npm-pack-pinned.sh"
pinned_fetch_begin "koffi-$koffi_version-linux-x64"
npm_pack_pinned koffi "$koffi_version" "$koffi_integrity" "$out/node_modules/koffi"
npm_pack_pinned @koromix/koffi-linux-x64 "$koffi_version" "$addon_integrity" "$out/node_modules/@koromix/koffi-linux-x64"
pinned_fetch_end
