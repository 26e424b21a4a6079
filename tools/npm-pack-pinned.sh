# Sourced by the fetch scripts, which unpack npm packages of pinned versions
# into a folder of the cache and print that folder:
#   pinned_fetch_begin NAME   exits printing the folder when it is complete;
#                             else sets $out, the scratch folder to fill
#   npm_pack_pinned NAME VERSION INTEGRITY FOLDER
#                             fetches a tarball with `npm pack` (no install
#                             script runs), checks it against the pinned
#                             sha512 integrity, unpacks it into FOLDER
#   pinned_fetch_end          moves $out into place and prints the folder
# The cache is $READER_CACHE_DIR, else $XDG_CACHE_HOME/reader_dravik or
# ~/.cache/reader_dravik (outside the build tree, so that a fresh clone reuses
# it), else the tree's build/cache.

pinned_fetch_begin() {
  cache="${READER_CACHE_DIR:-}"
  if [ -z "$cache" ]; then
    local base="${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}}"
    cache="${base:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/cache}/reader_dravik"
  fi
  dest="$cache/$1"
  if [ -f "$dest/.complete" ]; then echo "$dest"; exit 0; fi

  mkdir -p "$cache"
  # Test runs may start at once: one fetches, the others wait for it.
  exec 9>"$cache/.fetch.lock"
  flock 9
  if [ -f "$dest/.complete" ]; then echo "$dest"; exit 0; fi

  work="$(mktemp -d "$cache/.fetch.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  out="$work/out"
  mkdir -p "$out"
}

npm_pack_pinned() {
  local from="$work/tgz-${1//[@\/]/_}"
  mkdir -p "$from" "$4"
  echo "fetching $1@$2" >&2
  (cd "$from" && npm pack --silent "$1@$2" >/dev/null)
  local tgz=("$from"/*.tgz)
  local got
  got="sha512-$(node -e 'const c = require("crypto"), fs = require("fs");
    process.stdout.write(c.createHash("sha512").update(fs.readFileSync(process.argv[1])).digest("base64"))' "${tgz[0]}")"
  if [ "$got" != "$3" ]; then
    echo "$(basename "$0"): $1@$2 does not match its pinned integrity ($got)" >&2
    exit 1
  fi
  tar -xzf "${tgz[0]}" -C "$4" --strip-components=1
}

pinned_fetch_end() {
  touch "$out/.complete"
  mv "$out" "$dest"
  echo "$dest"
}
