#!/usr/bin/env bash
# The viewer's window test: a virtual screen (Xvfb on a free display), a Wine
# desktop on it for each screen the viewer is tried on, viewer_test.exe
# driving reader-viewer.exe there, and the screenshots that viewer_test.exe
# asks for. Leaves nothing running.
#   viewer_test.sh BIN_DIR WORK_DIR [IMAGES_DIR]
# BIN_DIR holds the win32 build's programs; IMAGES_DIR, when given, receives
# the screenshots that the documents show.
set -euo pipefail
bin="$(cd "$1" && pwd)"
mkdir -p "$2"
work="$(cd "$2" && pwd)"
images="${3:-}"
limit=420  # seconds for each screen's cases; a hang becomes a failure

for tool in Xvfb xwd /usr/bin/convert flock timeout; do
  command -v "$tool" >/dev/null || { echo "viewer_test: $tool is missing (tools/install-deps.sh installs it)"; exit 1; }
done
rm -f "$work"/shot-request "$work"/shot-done "$work"/shot.* "$work"/result-* "$work"/viewer_test-*.log "$work"/*.png

# A prefix of its own: its own wineserver, which this test may stop, and
# made under zh_CN so that Wine sets up its fonts for Chinese text. (Wine
# reads the locale's name; glibc need not have the locale, so it is given to
# the Wine commands only, where the shell does not try to load it.)
export WINEPREFIX="$bin/../wineprefix-gui" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
chinese=zh_CN.UTF-8
xvfb_pid= test_pid=
cleanup() {
  [ -z "$test_pid" ] || kill "$test_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || { env -u DISPLAY LC_ALL=$chinese wineboot -i >/dev/null 2>&1; wineserver -w; }
  ) 9>"$WINEPREFIX.lock"
fi

# Xvfb picks a free display and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "viewer_test: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

# The cases of one screen: GROUP SIZE DPI, then the locale's variables.
# Screenshots on request, until the test says how it went.
run_group() {
  local group=$1 size=$2 dpi=$3
  shift 3
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  # Only the group's locale: the one this script was started in (ctest's LC_ALL=C, say) goes.
  local locale=(env -u LC_ALL -u LANG -u LANGUAGE -u LC_CTYPE -u LC_MESSAGES "$@")
  "${locale[@]}" wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "${locale[@]}" timeout "$limit" wine explorer "/desktop=readerviewer-$group,$size" "$bin/viewer_test.exe" \
    "Z:${work//\//\\}" "$group" >"$work/wine-$group.log" 2>&1 &
  test_pid=$!
  local started=$SECONDS
  while [ ! -f "$work/result-$group" ] && kill -0 "$test_pid" 2>/dev/null && [ $((SECONDS - started)) -lt "$limit" ]; do
    if [ -f "$work/shot-request" ]; then
      read -r _ left top right bottom name <"$work/shot-request"
      xwd -root -silent >"$work/shot.xwd"
      /usr/bin/convert "$work/shot.xwd" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage -strip \
        "$work/$name.png"
      /usr/bin/convert "$work/shot.xwd" -depth 8 "ppm:$work/shot.ppm.tmp"
      mv "$work/shot.ppm.tmp" "$work/shot.ppm"
      rm -f "$work/shot-request"
      touch "$work/shot-done"
    fi
    sleep 0.2
  done
  wait "$test_pid" 2>/dev/null || true
  test_pid=
  cat "$work/viewer_test-$group.log" 2>/dev/null || echo "viewer_test: the $group cases wrote no log"
  [ "$(cat "$work/result-$group" 2>/dev/null)" = PASS ]
}

status=0
# 1024 x 768 at 96 DPI under a Chinese user interface: what the viewer does.
run_group main 1024x768 96 LC_ALL=$chinese || status=1
# 800 x 600 under an English user interface (code page 936 all the same).
run_group small 800x600 96 LANG=$chinese LC_MESSAGES=en_US.UTF-8 || status=1
# 1280 x 800 at 144 DPI.
run_group dpi 1280x800 144 LC_ALL=$chinese || status=1
env LC_ALL=$chinese wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1 || true

if [ $status -ne 0 ]; then
  echo "viewer_test: FAILED (screenshots in $work)"
  exit 1
fi
if [ -n "$images" ]; then
  mkdir -p "$images"
  for name in reader-viewer viewer-zh-800x600 viewer-en-800x600 viewer-zh-144dpi viewer-en-144dpi viewer-keyboard \
    viewer-device-silent viewer-read-failed viewer-usage; do
    /usr/bin/convert "$work/$name.png" -strip -define png:compression-level=9 "$images/$name.png"
  done
  echo "viewer_test: screenshots saved in $images"
fi
