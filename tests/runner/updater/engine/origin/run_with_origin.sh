#!/usr/bin/env bash
# Runs one test program under Wine with the loopback release origin beside
# it: starts test_origin.py, hands its ports and the test PKI to the program
# through the environment, and stops the origin when the program ends.
# Usage: run_with_origin.sh BUILD_DIR PKI_DIR PROGRAM [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" && pwd)
pki_dir=$(cd "$2" && pwd)
shift 2
state=$(mktemp -d "$build_dir/origin.XXXXXX")
python3 "$here/test_origin.py" "$pki_dir" "$state" >"$state/origin.log" 2>&1 &
origin=$!
cleanup() {
  kill "$origin" 2>/dev/null || true
  wait "$origin" 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -f "$state/ports.json" ] && break
  kill -0 "$origin" 2>/dev/null || { cat "$state/origin.log" >&2; echo "the test origin did not start" >&2; exit 1; }
  sleep 0.1
done
[ -f "$state/ports.json" ] || { echo "the test origin did not start in time" >&2; exit 1; }
port() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$state/ports.json" "$1"; }
# Wine maps the Unix root to drive Z:.
wine_path() { printf 'Z:%s' "$(echo "$1" | tr '/' '\\')"; }
export ZOLMEN_TEST_ORIGIN_PORT=$(port main)
export ZOLMEN_TEST_ORIGIN_OTHER_PORT=$(port other)
export ZOLMEN_TEST_ORIGIN_CONTROL_PORT=$(port control)
export ZOLMEN_TEST_PKI=$(wine_path "$pki_dir")
"$here/../../../../../scripts/wine-run.sh" "$build_dir" "$@"
