#!/usr/bin/env bash
# Builds everything and starts ZOLMEN.exe under Wine on a virtual display.
# The stand-in engine plays the demo application script, which calls every
# channel of the host; each call and its reply is printed as a line of the
# transcript, a screenshot of the window is saved into the build tree, and
# the script closes the window. Ends with the program's exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null

run_dir="$BUILD_DIR/run"
mkdir -p "$run_dir"
transcript="$run_dir/transcript.txt"
rm -f "$transcript" "$run_dir/screenshot.png"

launch() {
  cd "$run_dir"
  ZOLMEN_STANDIN_TRANSCRIPT="$(winepath_of "$transcript")" \
    "$root/scripts/wine-run.sh" "$BUILD_DIR" "$BUILD_DIR/bin/ZOLMEN.exe" "$@"
}
# Wine maps the Unix root to drive Z:.
winepath_of() { printf 'Z:%s' "$(echo "$1" | tr '/' '\\')"; }

status=0
if [ -n "${DISPLAY:-}" ]; then
  launch "$@" || status=$?
else
  export -f launch winepath_of
  export root run_dir transcript
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c 'launch "$@"' _ "$@" || status=$?
fi
WINEPREFIX="$BUILD_DIR/wineprefix" wineserver -k >/dev/null 2>&1 || true

echo "---- transcript ($transcript) ----"
cat "$transcript" 2>/dev/null || echo "(no transcript was written)"
if [ -f "$run_dir/screenshot.png" ]; then
  echo "---- screenshot: $run_dir/screenshot.png"
fi
echo "---- ZOLMEN.exe exit code: $status"
exit $status
