#!/usr/bin/env bash
# Runs a Windows program under Wine with the build tree's private prefix.
# Usage: wine-run.sh BUILD_DIR PROGRAM [ARGS...]
# The prefix is created once per build tree (guarded by a lock, since CTest
# may start several tests at once) and tuned for a bare Xvfb display.
set -euo pipefail
build_dir=$(cd "$1" && pwd); shift
export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEARCH=win64
# Our stand-in of the key-storage provider replaces Wine's built-in one.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-ncrypt=n,b;mscoree,mshtml=}"
# The settings' marker names their version: a prefix made before a setting
# was added gets it the next time a program runs.
settings_marker="$WINEPREFIX/.zolmen-settings-2"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.zolmen-ready" ]; then
    rm -rf "$WINEPREFIX"
    wine wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
    touch "$WINEPREFIX/.zolmen-ready"
  fi
  if [ ! -f "$settings_marker" ]; then
    # Without a window manager every DestroyWindow waits for one; say there is none.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
      </dev/null >/dev/null 2>&1 9>&-
    # A crashed program prints its backtrace and ends at once; the crash
    # dialog would wait on the virtual display for a click until the test's
    # time-out.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1 9>&-
    rm -f "$WINEPREFIX"/.zolmen-settings-*
    touch "$settings_marker"
  fi
) 9>"$build_dir/.wineprefix.lock"
# Keep the server alive between programs; start-up is then much cheaper.
wineserver -p </dev/null >/dev/null 2>&1 || true

# Wine's server and its service processes outlive the program and inherit
# its standard handles. Handing them a file instead of our caller's pipe
# keeps a caller that waits for end-of-output (CTest) from waiting for them.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT
status=0
wine "$@" </dev/null >"$out" 2>&1 || status=$?
cat "$out"
exit $status
