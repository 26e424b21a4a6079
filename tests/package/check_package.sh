#!/usr/bin/env bash
# The release package as a host developer gets it: made with
# `cmake --build BUILD --target package`, unpacked into an empty folder and
# used from there alone. It checks the layout and SHA256SUMS, runs
# reader-console --check on the unpacked bin/ and on a deployed folder,
# builds the example host by hand and with the CMake package, runs both on
# the simulated reader playing the package's front-desk scenario, then once
# more behind the package's SDK spy, whose trace the package's trace2scenario
# turns into a scenario that the console replays; on win32 also an MSVC-style
# host linked against the package's .lib.
#   check_package.sh BUILD_DIR win32|native VERSION WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build="$1" target="$2" version="$3" work="$4"

fail() { echo "FAIL: $*"; exit 1; }
step() { echo "--- $*"; }

step "cmake --build $build --target package"
cmake --build "$build" --target package >"$work.package.log" 2>&1 || { cat "$work.package.log"; fail "no package"; }
if [ "$target" = win32 ]; then
  package="$build/reader_dravik-$version-win32.zip"
  exe=.exe module=reader_dravik.dll sdk=Lib160.dll kx=kx.dll module_dir=bin
else
  package="$build/reader_dravik-$version-linux-$(uname -m).tar.gz"
  exe= module=libreader_dravik.so sdk=Lib160.so kx=libkx.so module_dir=lib
fi
[ -f "$package" ] || fail "$package was not made"

step "unpacked into an empty folder"
rm -rf "$work"
mkdir -p "$work"
if [ "$target" = win32 ]; then
  unzip -l "$package"
  unzip -q "$package" -d "$work"
else
  tar tzvf "$package"
  tar xzf "$package" -C "$work"
fi
kit="$work/$(basename "$package" | sed -E 's/\.(zip|tar\.gz)$//')"
[ -d "$kit" ] || fail "the package has no top folder $(basename "$kit")"
cd "$kit"

step "SHA256SUMS lists every file, and every file matches"
sha256sum --quiet -c SHA256SUMS || fail "a checksum does not match"
diff <(cut -c67- SHA256SUMS) <(find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort) ||
  fail "SHA256SUMS and the files differ"

step "the layout"
for f in "$module_dir/$module" "bin/reader-console$exe" include/reader_dravik.h docs/host-guide.md \
  docs/scenario.md examples/read_id_card.c examples/front-desk.txt examples/photos/guest.bmp \
  "simulator/$sdk" "simulator/$kx" simulator/lib160_sim.h simulator/README.txt \
  lib/cmake/reader_dravik/reader_dravikConfig.cmake lib/cmake/reader_dravik/reader_dravikConfigVersion.cmake; do
  [ -f "$f" ] || fail "$f is missing"
done
if [ "$target" = win32 ]; then
  for f in lib/libreader_dravik.dll.a lib/reader_dravik.lib lib/reader_dravik.def; do [ -f "$f" ] || fail "$f is missing"; done
fi
for f in "bin/trace2scenario$exe" "bin/lib160-spy/$sdk" docs/diagnostics.md; do [ -f "$f" ] || fail "$f is missing"; done
if [ "$target" = win32 ]; then [ -f bin/reader-viewer.exe ] || fail "bin/reader-viewer.exe is missing"; fi
# The reader service for web pages: the program, its commented settings, the client and its types.
for f in "bin/reader-service$exe" bin/reader-service.json web/reader-client.js web/reader-client.d.ts; do
  [ -f "$f" ] || fail "$f is missing"
done
grep -q '^  // The web pages that may use the reader' bin/reader-service.json || fail "reader-service.json lost its comments"
for f in "$sdk" "$kx"; do
  [ ! -e "bin/$f" ] && [ ! -e "lib/$f" ] || fail "the stand-in or the spy $f is in bin/ or lib/, beside the module"
done
if [ -d "$source_dir/bindings" ]; then [ -d bindings ] || fail "bindings/ is missing"; fi

step "every relative link of the package's documents names a file in the package"
for doc in docs/*.md; do
  while IFS= read -r link; do
    file="${link%%#*}"
    [ -z "$file" ] || [ -e "docs/$file" ] || fail "$doc links to $link, which is not in the package"
  done < <(grep -o '](\([^)]*\))' "$doc" | sed -E 's/^\]\(//; s/\)$//' | grep -Ev '^(https?|mailto):' || true)
done

run_win() { bash "$source_dir/tools/wine-run.sh" "$@"; }
run() { if [ "$target" = win32 ]; then run_win "$@"; else "$@"; fi; }

step "reader-console --check of the unpacked bin/ (no SDK there: it must say so)"
status=0
(cd "$work" && run "$kit/bin/reader-console$exe" --check) >"$work/check-bare.out" || status=$?
cat "$work/check-bare.out"
[ $status -eq 1 ] || fail "--check of the bare package answered $status, not 1"
grep -q "^reader-console --check: the module's folder is .*$module_dir[[:space:]]*$" "$work/check-bare.out" ||
  fail "reader-console did not find the module in $module_dir/"
grep -q "^FAIL  $sdk is not in " "$work/check-bare.out" || fail "--check did not miss $sdk"

step "deployed: the module with the simulated reader and the kx stand-in, in a folder of its own"
deploy="$work/deployed"
mkdir -p "$deploy"
cp "$module_dir/$module" "simulator/$sdk" "simulator/$kx" "$deploy/"
status=0
(cd "$deploy" && run "$kit/bin/reader-console$exe" --check --module "$deploy/$module") >"$work/check-deployed.out" ||
  status=$?
cat "$work/check-deployed.out"
[ $status -eq 0 ] || fail "--check of the deployed folder answered $status, not 0"
if [ "$target" = native ]; then
  ldd "$deploy/$module" | grep -q "libkx.so => $deploy/libkx.so" || fail "the module does not take libkx.so from beside itself"
  ldd "$module_dir/$module" | grep -q "libkx.so => not found" || fail "the unpacked module finds a libkx.so elsewhere"
fi

# What the example host must print when it reads the first guest's card.
expect_card() {
  grep -q "^ID number    330106199202140021" "$1" || fail "$1 does not show the first guest's ID number"
  grep -q "^born         1992-02-14" "$1" || fail "$1 does not show the first guest's birthday"
  grep -q "^photo        photo.bmp" "$1" || fail "$1 saved no photo"
  head -c 2 "$(dirname "$1")/photo.bmp" | grep -q BM || fail "the photo is no BMP file"
}

step "the example host built by hand"
if [ "$target" = win32 ]; then
  i686-w64-mingw32-gcc -O2 -Wall -I include examples/read_id_card.c -L lib -lreader_dravik -lgdi32 \
    -o "$deploy/read_id_card.exe"
else
  cc -O2 -Wall -I include examples/read_id_card.c -L "$deploy" -lreader_dravik -Wl,-rpath,'$ORIGIN' \
    -o "$deploy/read_id_card"
fi
(cd "$deploy" && LIB160_SIM_SCENARIO="$kit/examples/front-desk.txt" run "./read_id_card$exe" photo.bmp 30) \
  >"$deploy/example.out" || { cat "$deploy/example.out"; fail "the example host failed"; }
cat "$deploy/example.out"
expect_card "$deploy/example.out"

step "the example host built with find_package(reader_dravik)"
consumer="$work/consumer"
toolchain=()
[ "$target" = win32 ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake")
cmake -S "$here/consumer" -B "$consumer" "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$kit" \
  -DEXAMPLE="$kit/examples/read_id_card.c" -DREADER_KX_DIR="$kit/simulator" >"$work.consumer.log" 2>&1 ||
  { cat "$work.consumer.log"; fail "the consumer project does not configure"; }
cmake --build "$consumer" >>"$work.consumer.log" 2>&1 || { cat "$work.consumer.log"; fail "the consumer does not build"; }
grep -q "reader_dravik_DIR:PATH=$kit/lib/cmake/reader_dravik" "$consumer/CMakeCache.txt" ||
  fail "find_package did not take the package's lib/cmake/reader_dravik"
mkdir -p "$deploy/consumer"
cp "$consumer/read_id_card$exe" "$deploy/consumer/"
cp "$deploy/$module" "$deploy/$sdk" "$deploy/$kx" "$deploy/consumer/"
(cd "$deploy/consumer" && LIB160_SIM_SCENARIO="$kit/examples/front-desk.txt" run "./read_id_card$exe" photo.bmp 30) \
  >"$deploy/consumer/example.out" || { cat "$deploy/consumer/example.out"; fail "the consumer's host failed"; }
expect_card "$deploy/consumer/example.out"

step "the package's SDK spy behind the example host, its trace replayed with the package's trace2scenario"
spied="$work/spied"
mkdir -p "$spied"
cp "$deploy/read_id_card$exe" "$deploy/$module" "$deploy/$kx" "bin/lib160-spy/$sdk" "$spied/"
cp "simulator/$sdk" "$spied/${sdk%.*}.vendor.${sdk##*.}"
(cd "$spied" && LIB160_SIM_SCENARIO="$kit/examples/front-desk.txt" run "./read_id_card$exe" photo.bmp 30) \
  >"$spied/example.out" || { cat "$spied/example.out"; fail "the example host failed behind the spy"; }
expect_card "$spied/example.out"
trace=$(ls "$spied"/lib160-trace/lib160-*.txt 2>/dev/null | head -n 1)
[ -n "$trace" ] || fail "the spy wrote no trace into $spied/lib160-trace"
run "bin/trace2scenario$exe" "$trace" -o "$spied/replay.txt" >"$spied/t2s.out" 2>&1 ||
  { cat "$spied/t2s.out"; fail "trace2scenario failed on the spy's trace"; }
grep -q 'number="330106\*\*\*\*\*\*\*\*0021"' "$spied/replay.txt" || { cat "$spied/replay.txt"; fail "the replay holds no masked ID number"; }
(cd "$deploy" && run "$kit/bin/reader-console$exe" --module "$deploy/$module" --scenario "$spied/replay.txt" \
  --photos "$spied/replay-photos") >"$spied/replay.out" 2>&1 || { cat "$spied/replay.out"; fail "the replay did not play"; }
grep -q "IDCARD .*number 330106\*\*\*\*\*\*\*\*0021" "$spied/replay.out" || { cat "$spied/replay.out"; fail "the replay showed no card"; }

if [ "$target" = win32 ]; then
  step "an MSVC-style host linked against the package's lib/reader_dravik.lib"
  bash "$source_dir/tests/hosts/msvc/build.sh" "$kit/include" "$kit/lib" "$deploy/msvc_host.exe"
  (cd "$deploy" && LIB160_SIM_SCENARIO="$source_dir/tests/hosts/msvc/cards.txt" run ./msvc_host.exe) \
    >"$deploy/msvc.out" || { cat "$deploy/msvc.out"; fail "the MSVC-style host failed"; }
  grep -q "^msvc host: all steps passed" "$deploy/msvc.out" || { cat "$deploy/msvc.out"; fail "the MSVC-style host failed a step"; }
fi
echo "PASS the package $(basename "$package")"
