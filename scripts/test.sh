#!/usr/bin/env bash
# Builds everything and runs every test with CTest, under Wine on a virtual
# display (Xvfb) with the build tree's private Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
# The product code must also compile cleanly with a second compiler.
"$root/scripts/compile-check-clang.sh"
status=0
# Every source keeps the layout of .clang-format; a difference fails the
# run but does not keep the tests from running.
"$root/scripts/format-check.sh" || status=1
cd "$BUILD_DIR"
# Each test program writes its results here; only this run's count.
rm -rf "$BUILD_DIR/test-reports"
# Every test runs under the one virtual display, so the Wine server never
# starts display-less.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure -j2 "$@" || status=$?
WINEPREFIX="$BUILD_DIR/wineprefix" wineserver -k >/dev/null 2>&1 || true
# Every fuzz target for a few seconds; scripts/fuzz.sh runs them longer by hand.
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-3}" || status=1
# Last, so it is what the reader sees: every test that skipped inside a
# passing program, with its reason, and what ran on an adapted set-up.
python3 "$root/scripts/skip-report.py" "$BUILD_DIR" || status=1
exit $status
