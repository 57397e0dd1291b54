#!/usr/bin/env bash
# Builds everything and starts ZOLMEN.exe under Wine on a virtual display.
# The stand-in engine plays the demo application script, which calls every
# channel of the host; each call and its reply is printed as a line of the
# transcript, a screenshot of the window is saved into the build tree, and
# the script closes the window. Ends with the program's exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
mkdir -p "$BUILD_DIR"
if ! "$root/scripts/build.sh" >"$BUILD_DIR/build.log" 2>&1; then
  tail -n 60 "$BUILD_DIR/build.log"
  echo "The build failed; the whole log is $BUILD_DIR/build.log" >&2
  exit 1
fi

run_dir="$BUILD_DIR/run"
mkdir -p "$run_dir"
transcript="$run_dir/transcript.txt"
rm -f "$transcript" "$run_dir"/*.png

# Without a display, start a virtual one for this run.
xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
fi
cleanup() {
  WINEPREFIX="$BUILD_DIR/wineprefix" wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# Wine maps the Unix root to drive Z:.
wine_path() { printf 'Z:%s' "$(echo "$1" | tr '/' '\\')"; }

status=0
(
  cd "$run_dir"
  ZOLMEN_STANDIN_TRANSCRIPT="$(wine_path "$transcript")" \
    "$root/scripts/wine-run.sh" "$BUILD_DIR" "$BUILD_DIR/bin/ZOLMEN.exe" "$@"
) || status=$?

echo "---- transcript ($transcript) ----"
cat "$transcript" 2>/dev/null || echo "(no transcript was written)"
for shot in "$run_dir"/*.png; do
  [ -f "$shot" ] && echo "---- screenshot: $shot"
done
echo "---- ZOLMEN.exe exit code: $status"
exit $status
