#!/usr/bin/env bash
# Fetches the TypeScript compiler and Node.js's type declarations from the npm
# registry, for the Node.js binding's typings test (tsc --strict on a host),
# into the cache of npm-pack-pinned.sh; quick when present. Every tarball must
# match the integrity pinned below. Prints the folder whose node_modules/
# holds them (tsc is node_modules/typescript/bin/tsc).
set -euo pipefail

typescript_version=5.4.5
typescript_integrity=sha512-vcI4UpRgg81oIRUFwR0WSIHKt11nJ7SAVlYNIu+QpqeyXP+gpQJy/Z4+F0aGxSE4MqwjyXvW/TzgkLAx2AGHwQ==
types_node_version=20.14.10
types_node_integrity=sha512-MdiXf+nDuMvY0gJKxyfZ7/6UFsETO7mGKF54MVD/ekJS6HdFtpZFBgrh6Pseu64XTb2MLyFPlbW6hj8HYRQNOQ==
undici_types_version=5.26.5  # what that @types/node depends on
undici_types_integrity=sha512-JlCMO+ehdEIKqlFxk6IfVoAUVmgz7cU7zD/h9XZ0qzeosSHmUJVOzSQvvYSYWXkFXC+IfLKSIffhv0sVZup6pA==

. "$(dirname "${BASH_SOURCE[0]}")/npm-pack-pinned.sh"
pinned_fetch_begin "typescript-$typescript_version-types-node-$types_node_version"
npm_pack_pinned typescript "$typescript_version" "$typescript_integrity" "$out/node_modules/typescript"
npm_pack_pinned @types/node "$types_node_version" "$types_node_integrity" "$out/node_modules/@types/node"
npm_pack_pinned undici-types "$undici_types_version" "$undici_types_integrity" "$out/node_modules/undici-types"
pinned_fetch_end
