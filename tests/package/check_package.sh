#!/usr/bin/env bash
# The release package as a host developer gets it: made with
# `cmake --build BUILD --target package`, unpacked into an empty folder and
# used from there alone. It checks the layout and SHA256SUMS; the licence,
# and a notice for every library that the link maps show in a shipped
# binary; the header's version against the package's name, the CMake
# package's, the changelog's and the DLL's version resource; that nothing
# shipped names the build's folders; that every binary is stripped, with its
# debug information in the symbols archive beside the package, and that a
# code address read with it names its function and source line. It runs
# reader-console --check on the unpacked bin/ and on a deployed folder,
# builds the example host by hand and with the CMake package, runs both on
# the simulated reader playing the package's front-desk scenario, then once
# more behind the package's SDK spy, whose trace the package's trace2scenario
# turns into a scenario that the console replays. On win32 also: an
# MSVC-style host linked against the package's .lib, by hand and through the
# CMake package with clang-cl; a Delphi host built with the package's unit by
# Free Pascal; and the Delphi and VB declarations checked against the header.
#   check_package.sh BUILD_DIR win32|native VERSION WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build="$1" target="$2" version="$3" work="$4"
build_abs="$(cd "$build" && pwd)"

fail() { echo "FAIL: $*"; exit 1; }
step() { echo "--- $*"; }
run_win() { bash "$source_dir/tools/wine-run.sh" "$@"; }
run() { if [ "$target" = win32 ]; then run_win "$@"; else "$@"; fi; }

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
for f in LICENSE THIRD-PARTY-NOTICES CHANGELOG.md include/ReaderDravik.pas include/ReaderDravik.bas \
  "$module_dir/$module" "bin/reader-console$exe" include/reader_dravik.h docs/host-guide.md \
  docs/scenario.md examples/read_id_card.c examples/front-desk.txt examples/photos/guest.bmp \
  "simulator/$sdk" "simulator/$kx" "simulator/$module" simulator/lib160_sim.h simulator/README.txt README.md \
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

step "the licence, and a notice for every library linked into a shipped binary"
grep -q "^MIT License$" LICENSE || fail "LICENSE is not the MIT licence"
copyright="$(grep -m 1 "^Copyright (c) " LICENSE)" || fail "LICENSE names no copyright holder"
# The binaries of the package, as "path in the package" lines.
binaries() {
  find . -type f ! -name '*.debug' -print0 | while IFS= read -r -d '' f; do
    case "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" in 4d5a*|7f454c46) echo "${f#./}" ;; esac
  done | LC_ALL=C sort
}
# What a link map shows linked into its binary: each archive that gave it a
# member, and each start-up object.
linked_libraries() {
  awk '/^Archive member included/ { archives = 1; next }
       /^(Allocating common symbols|Discarded input sections|Memory Configuration)/ { archives = 0 }
       archives && /^[^ \t]/ { sub(/\(.*/, ""); print }
       /^LOAD .*\.o$/ { print $2 }' "$1" | LC_ALL=C sort -u
}
# The section of THIRD-PARTY-NOTICES that covers a library; "ours" for the
# tree's own, which the link names relative to the build folder.
notice_of() {
  case "$1" in
    "$source_dir"/* | "$build_abs"/* | [!/]*) echo ours; return ;;
  esac
  case "$(basename "$1")" in
    libpthread.a | libwinpthread.a) echo winpthreads ;;
    libstdc++.a | libsupc++.a | libgcc.a | libgcc_eh.a | crtbegin*.o | crtend*.o | crtfastmath.o) echo "GCC runtime libraries" ;;
    crt[0-9]*.o | dllcrt[0-9]*.o | libmingw32.a | libmingwex.a | libmoldname.a | libmsvcrt.a) echo "mingw-w64 runtime" ;;
    Scrt1.o | crt1.o | crti.o | crtn.o | libc_nonshared.a) echo "GNU C Library" ;;
    *) case "$(realpath -m "$1")" in */*-w64-mingw32/lib/lib*.a) echo "mingw-w64 runtime" ;; esac ;;  # system DLLs' import libraries
  esac
}
while IFS= read -r binary; do
  # The build names it as the package does, below bin/ (the simulator's and
  # the native module's folders are the package's own).
  map="$build/bin/${binary#*/}.map"
  [ -f "$map" ] || fail "no link map $map for the package's $binary"
  names=()
  while IFS= read -r library; do
    name="$(notice_of "$library")"
    [ -n "$name" ] || fail "$binary links $library, for which THIRD-PARTY-NOTICES has no section"
    [ "$name" = ours ] && continue
    grep -qxF "$name" THIRD-PARTY-NOTICES || fail "$binary links $library, but THIRD-PARTY-NOTICES has no section \"$name\""
    printf '%s\n' "${names[@]}" | grep -qxF "$name" || names+=("$name")
  done < <(linked_libraries "$map")
  echo "$binary: $(printf '%s, ' "${names[@]}" | sed 's/, $//')"
done < <(binaries)
if [ -d bindings ]; then
  while IFS= read -r manifest; do
    case "$manifest" in
      *package.json) grep -Eq '"license": *"MIT"' "$manifest" ;;
      *) grep -q 'MIT' "$manifest" ;;
    esac || fail "$manifest does not name the MIT licence"
    echo "$manifest: MIT"
  done < <(find bindings \( -name package.json -o -name pyproject.toml -o -name '*.nuspec' -o -name '*.csproj' \) \
             -not -path '*/node_modules/*' | LC_ALL=C sort)
fi

step "one version: the header's, in the package's name, the CMake package, the changelog and the DLL"
macro() { sed -n "s/^#define READER_DRAVIK_VERSION_$1 \([0-9]*\)$/\1/p" include/reader_dravik.h; }
header_version="$(macro MAJOR).$(macro MINOR).$(macro PATCH)"
echo "the header says $header_version"
[ "$header_version" = "$version" ] || fail "the header says $header_version, the build $version"
case "$(basename "$package")" in
  "reader_dravik-$header_version-"*) ;;
  *) fail "the package's name $(basename "$package") does not carry $header_version" ;;
esac
number="$(printf '#include "reader_dravik.h"\nREADER_DRAVIK_VERSION\n' | cpp -P -I include | tail -n 1 | tr -d ' ')"
[[ "$number" =~ ^[0-9*+()]+$ ]] && [ "$((number))" -eq $(($(macro MAJOR) * 10000 + $(macro MINOR) * 100 + $(macro PATCH))) ] ||
  fail "READER_DRAVIK_VERSION is $number, not major * 10000 + minor * 100 + patch"
echo "READER_DRAVIK_VERSION is $((number))"
grep -q "PACKAGE_VERSION \"$header_version\"" lib/cmake/reader_dravik/reader_dravikConfigVersion.cmake ||
  fail "the CMake package is not version $header_version"
grep -q "^## $header_version\b" CHANGELOG.md || fail "CHANGELOG.md has no section for $header_version"
if [ "$target" = win32 ]; then
  # As the file's Properties show it; the holder is the licence's.
  i686-w64-mingw32-gcc -O2 -Wall "$here/version_info.c" -lversion -o "$work/version_info.exe"
  run "$work/version_info.exe" "$module_dir/$module" | tr -d '\r' >"$work/version.out" ||
    { cat "$work/version.out"; fail "the DLL's version resource cannot be read"; }
  cat "$work/version.out"
  holder="$(sed -E 's/^Copyright \(c\) [0-9, -]+ //' <<<"$copyright")"
  for line in "FixedFileVersion=$header_version.0" "FixedProductVersion=$header_version.0" "FileVersion=$header_version" \
    "ProductVersion=$header_version" "LegalCopyright=$copyright" "CompanyName=$holder"; do
    grep -qxF "$line" "$work/version.out" || fail "the DLL's version resource does not say $line"
  done
fi

step "nothing shipped names the build's folders"
unpack_symbols() {  # FOLDER: the symbols archive, unpacked into FOLDER
  if [ "$target" = win32 ]; then unzip -q -o "$symbols" -d "$1"; else tar xzf "$symbols" -C "$1"; fi
}
if [ "$target" = win32 ]; then symbols="${package%.zip}-symbols.zip"; else symbols="${package%.tar.gz}-symbols.tar.gz"; fi
[ -f "$symbols" ] || fail "no symbols archive $symbols beside the package"
mkdir -p "$work/symbols"
unpack_symbols "$work/symbols"
# dlltool spells a path as a symbol name: /a/b-c.d becomes _a_b_c_d.
for folder in "$source_dir" "$build_abs"; do
  for spelling in "$folder" "${folder//[\/.-]/_}"; do
    found="$(grep -r -l -a -F "$spelling" . "$work/symbols" | tr '\n' ' ' || true)"
    [ -z "$found" ] || fail "these shipped files name $spelling: $found"
  done
done

step "every binary stripped, its debug information beside the package"
if [ "$target" = win32 ]; then tools=i686-w64-mingw32-; else tools=; fi
while IFS= read -r binary; do
  sections="$("${tools}objdump" -h "$binary")"
  ! grep -q ' \.debug_' <<<"$sections" || fail "$binary has debug information"
  grep -q ' \.gnu_debuglink ' <<<"$sections" || fail "$binary has no debug link"
  "${tools}objcopy" --dump-section .gnu_debuglink="$work/debuglink" "$binary" "$work/discarded"
  link="$(tr '\0' '\n' <"$work/debuglink" | head -n 1)"
  [ "$link" = "$(basename "$binary").debug" ] || fail "$binary links its debug information as \"$link\""
  debug="$work/symbols/$(basename "$kit")/$binary.debug"
  [ -f "$debug" ] || fail "the symbols archive has no $binary.debug"
  # The link ends with the CRC-32 of the debug file, which gzip's trailer also holds.
  crc_link="$(tail -c 4 "$work/debuglink" | od -An -tu4 | tr -d ' ')"
  crc_file="$(gzip -c "$debug" | tail -c 8 | head -c 4 | od -An -tu4 | tr -d ' ')"
  [ "$crc_link" = "$crc_file" ] || fail "$binary.debug in the symbols archive is not the one $binary links"
  echo "$binary: stripped, $binary.debug beside it"
done < <(binaries)

step "a code address read with the symbols, as the guide says"
# In a copy of the package with the symbols archive unpacked over it.
crash="$work/crash/$(basename "$kit")"
rm -rf "$work/crash" && mkdir -p "$crash"
cp -r . "$crash/"
unpack_symbols "$work/crash"
if [ "$target" = win32 ]; then
  # As Windows reports it: the module and the offset into it; the address is
  # the image base plus that offset. InitReader's stands in for one.
  exports="$(i686-w64-mingw32-objdump -p "$crash/bin/reader_dravik.dll")"
  base="$(awk '$1 == "ImageBase" { print $2 }' <<<"$exports")"
  index="$(sed -n 's/^\t\[ *\([0-9]*\)\] InitReader$/\1/p' <<<"$exports")"
  offset="$(sed -n "s/^\t\[ *$index\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA$/\1/p" <<<"$exports")"
  address="$(printf '0x%x' $((0x$base + 0x$offset)))"
  where="$(i686-w64-mingw32-addr2line -f -C -i -e "$crash/bin/reader_dravik.dll" "$address")"
else
  address="0x$(nm -D --defined-only "$crash/lib/libreader_dravik.so" | awk '$3 == "InitReader" { print $1 }')"
  where="$(addr2line -f -C -i -e "$crash/lib/libreader_dravik.so" "$address")"
fi
echo "InitReader at $address: $(tr '\n' ' ' <<<"$where")"
grep -q "^InitReader" <<<"$where" && grep -q "^\.\?/\?src/reader/exports\.cpp:[0-9]" <<<"$where" ||
  fail "the symbols do not name InitReader in src/reader/exports.cpp at $address: $where"

step "every relative link of the package's documents names a file in the package"
for doc in README.md docs/*.md; do
  while IFS= read -r link; do
    file="${link%%#*}"
    [ -z "$file" ] || [ -e "$(dirname "$doc")/$file" ] || fail "$doc links to $link, which is not in the package"
  done < <(grep -o '](\([^)]*\))' "$doc" | sed -E 's/^\]\(//; s/\)$//' | grep -Ev '^(https?|mailto):' || true)
done

step "the package's own README gives the demo's commands, and they run from the unpacked package"
[ -f README.md ] || fail "the package has no README.md of its own"
grep -q "tools/demo.sh\|build/win32" README.md && fail "the package's README describes the source tree"
if [ "$target" = win32 ]; then
  for command in 'bin\reader-console.exe' 'bin\reader-viewer.exe'; do
    grep -qF "$command" README.md || fail "the package's README does not say how to run $command"
  done
else
  grep -qF "bin/reader-console" README.md || fail "the package's README does not say how to run the demo"
fi
demo="$work/demo-cwd"
mkdir -p "$demo"
status=0
(cd "$demo" && run "$kit/bin/reader-console$exe") >"$work/demo.out" 2>"$work/demo.err" || status=$?
cat "$work/demo.out" "$work/demo.err"
[ $status -eq 0 ] || fail "the demo of the unpacked package answered $status"
[ "$(grep -c "IDCARD" "$work/demo.out")" -ge 2 ] || fail "the demo showed no identity cards"
ls "$demo"/reader-photos/idcard-1-*.bmp >/dev/null 2>&1 || fail "the demo saved no photo"
[ ! -e "$demo/zp.bmp" ] || fail "the demo left zp.bmp behind"

if [ "$target" = win32 ]; then
  step "reader-viewer.exe of the unpacked package opens the simulated reader (on a virtual screen)"
  # A Wine session of its own, with the virtual screen from its start (the
  # other steps' session has no screen, and its desktop would have none),
  # made once per build folder and ended with everything in it.
  gui=(env WINEPREFIX="$build/wineprefix-package-gui" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
  [ -f "$build/wineprefix-package-gui/system.reg" ] ||
    { "${gui[@]}" env -u DISPLAY wineboot -i >/dev/null 2>&1; "${gui[@]}" wineserver -w; }
  viewer="$work/viewer-cwd"
  mkdir -p "$viewer"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/viewer-display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/viewer-display" ] && break; sleep 0.1; done
  [ -s "$work/viewer-display" ] || { kill $xvfb; fail "Xvfb did not start"; }
  (cd "$viewer" && exec "${gui[@]}" DISPLAY=":$(tr -d '[:space:]' <"$work/viewer-display")" \
    KX_SIM_LOG_FILE="$viewer/kx.log" wine "$kit/bin/reader-viewer.exe") 2>"$work/viewer.err" &
  viewer_pid=$!
  opened=
  for _ in $(seq 600); do
    grep -q "Reader Init Success" "$viewer/kx.log" 2>/dev/null && { opened=1; break; }
    kill -0 $viewer_pid 2>/dev/null || break
    grep -q "did not open" "$work/viewer.err" && break
    sleep 0.1
  done
  "${gui[@]}" wineserver -k 2>/dev/null || true
  wait $viewer_pid 2>/dev/null || true
  kill $xvfb 2>/dev/null || true
  wait $xvfb 2>/dev/null || true
  cat "$work/viewer.err"
  [ -n "$opened" ] || fail "reader-viewer.exe of the unpacked package did not open the simulated reader"
fi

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
# Each compiler gets the library its linker reads (the MSVC one below).
linked_with() {  # CONSUMER LIBRARY: the consumer's link command names LIBRARY of the package
  grep -qsF "$kit/lib/$2" "$1/CMakeFiles/read_id_card.dir/link.txt" "$1"/CMakeFiles/read_id_card.dir/*.rsp ||
    fail "the consumer in $1 was not linked with lib/$2"
}
if [ "$target" = win32 ]; then linked_with "$consumer" libreader_dravik.dll.a; else linked_with "$consumer" libreader_dravik.so; fi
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

  step "the MSVC-style host built with find_package(reader_dravik) by clang-cl: the package gives it the .lib"
  consumer="$work/consumer-clang-cl"
  bash "$source_dir/tests/hosts/msvc/system_libs.sh" "$work/system-libs"
  cmake -S "$here/consumer" -B "$consumer" -DCMAKE_TOOLCHAIN_FILE="$here/clang-cl-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$kit" -DEXAMPLE="$source_dir/tests/hosts/msvc/msvc_host.c" \
    -DSYSTEM_LIBS="$work/system-libs/kernel32.lib;$work/system-libs/gdi32.lib" >"$work.clang-cl.log" 2>&1 ||
    { cat "$work.clang-cl.log"; fail "the clang-cl consumer does not configure"; }
  cmake --build "$consumer" >>"$work.clang-cl.log" 2>&1 || { cat "$work.clang-cl.log"; fail "the clang-cl consumer does not build"; }
  linked_with "$consumer" reader_dravik.lib
  cp "$consumer/read_id_card.exe" "$deploy/msvc_cmake_host.exe"
  (cd "$deploy" && LIB160_SIM_SCENARIO="$source_dir/tests/hosts/msvc/cards.txt" run ./msvc_cmake_host.exe) \
    >"$deploy/msvc-cmake.out" || { cat "$deploy/msvc-cmake.out"; fail "the clang-cl consumer's host failed"; }
  grep -q "^msvc host: all steps passed" "$deploy/msvc-cmake.out" ||
    { cat "$deploy/msvc-cmake.out"; fail "the clang-cl consumer's host failed a step"; }

  step "a Delphi host built with the package's ReaderDravik.pas by Free Pascal (mode Delphi, i386-win32)"
  status=0
  fpc_dir="$(bash "$source_dir/tools/build-fpc-win32.sh")" || status=$?
  if [ $status -eq 2 ]; then
    echo "SKIP the Delphi host: Free Pascal cannot build for i386-win32 here (see above)"
  elif [ $status -ne 0 ]; then
    fail "Free Pascal's cross compiler for i386-win32 was not built"
  else
    mkdir -p "$work/delphi"
    "$fpc_dir/ppcross386" -Twin32 -Pi386 -n -Mdelphi -Fu"$fpc_dir/units" -Fu"$kit/include" -FE"$deploy" \
      -FU"$work/delphi" "$source_dir/tests/hosts/delphi/delphi_host.dpr" >"$work/delphi.log" 2>&1 ||
      { cat "$work/delphi.log"; fail "the Delphi host does not build with the package's unit"; }
    (cd "$deploy" && LIB160_SIM_SCENARIO="$source_dir/tests/hosts/delphi/cards.txt" run ./delphi_host.exe) \
      >"$deploy/delphi.out" || { cat "$deploy/delphi.out"; fail "the Delphi host failed"; }
    cat "$deploy/delphi.out"
    grep -q "^delphi host: all steps passed" "$deploy/delphi.out" || fail "the Delphi host failed a step"
  fi
fi

step "the Delphi and VB declarations match the header"
python3 "$here/check_declarations.py" include || fail "the package's declarations differ from its header"
echo "PASS the package $(basename "$package")"
