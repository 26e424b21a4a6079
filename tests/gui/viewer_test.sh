#!/usr/bin/env bash
# The viewer's window test: a virtual screen (Xvfb on a free display), a Wine
# desktop on it, viewer_test.exe driving reader-viewer.exe, and the
# screenshots that viewer_test.exe asks for. Leaves nothing running.
#   viewer_test.sh BIN_DIR WORK_DIR [WINDOW.png]
# BIN_DIR holds the win32 build's programs; WINDOW.png, when given, receives
# the screenshot of the viewer's window (the README's picture).
set -euo pipefail
bin="$(cd "$1" && pwd)"
mkdir -p "$2"
work="$(cd "$2" && pwd)"
keep="${3:-}"
limit=240  # seconds for the whole test; a hang becomes a failure

for tool in Xvfb xwd /usr/bin/convert flock timeout; do
  command -v "$tool" >/dev/null || { echo "viewer_test: $tool is missing (tools/install-deps.sh installs it)"; exit 1; }
done
rm -f "$work"/shot-request "$work"/shot-done "$work"/shot.* "$work"/result "$work"/viewer_test.log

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
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "viewer_test: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

winwork="Z:${work//\//\\}"
LC_ALL=$chinese timeout "$limit" wine explorer /desktop=readerviewer,1024x768 "$bin/viewer_test.exe" "$winwork" \
  >"$work/wine.log" 2>&1 &
test_pid=$!

# Screenshots on request, until the test says how it went.
started=$SECONDS
while [ ! -f "$work/result" ] && kill -0 "$test_pid" 2>/dev/null && [ $((SECONDS - started)) -lt "$limit" ]; do
  if [ -f "$work/shot-request" ]; then
    read -r _ left top right bottom <"$work/shot-request"
    xwd -root -silent >"$work/shot.xwd"
    /usr/bin/convert "$work/shot.xwd" "$work/shot.png"
    /usr/bin/convert "$work/shot.xwd" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage -strip \
      "$work/shot-window.png"
    /usr/bin/convert "$work/shot.xwd" -depth 8 "ppm:$work/shot.ppm.tmp"
    mv "$work/shot.ppm.tmp" "$work/shot.ppm"
    rm -f "$work/shot-request"
    touch "$work/shot-done"
  fi
  sleep 0.2
done

cat "$work/viewer_test.log" 2>/dev/null || echo "viewer_test: the test program wrote no log"
if [ "$(cat "$work/result" 2>/dev/null)" != PASS ]; then
  echo "viewer_test: FAILED (screenshots in $work)"
  exit 1
fi
if [ -n "$keep" ]; then
  cp "$work/shot-window.png" "$keep"
  echo "viewer_test: window screenshot saved as $keep"
fi
