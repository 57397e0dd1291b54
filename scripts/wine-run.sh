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
wine_bin=wine
(
  flock 9
  if [ ! -f "$WINEPREFIX/.zolmen-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$wine_bin" wineboot -i >/dev/null 2>&1 || true
    # Without a window manager every DestroyWindow waits for one; say there is none.
    "$wine_bin" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    touch "$WINEPREFIX/.zolmen-ready"
  fi
) 9>"$build_dir/.wineprefix.lock"
wineserver -p >/dev/null 2>&1 || true
# Start the prefix's background programs detached from our output: what Wine
# starts on a first run inherits the caller's descriptors, and a test runner
# that captures output would wait for them to close.
"$wine_bin" wineboot </dev/null >/dev/null 2>&1 || true
exec "$wine_bin" "$@"
