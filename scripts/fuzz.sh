#!/usr/bin/env bash
# Builds the native fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#
#   scripts/fuzz.sh [seconds per target (default 600)] [target ...]
#
# Each target first replays the inputs kept in fuzz/regressions/<target>/,
# then fuzzes from its seeds (fuzz/corpus/<target>/) and the corpus grown by
# earlier runs (<build>/work/<target>/). A crash, a leak, a sanitizer report
# or a broken property fails the run, and the input that caused it is
# written to fuzz/regressions/<target>/, to be committed with the fix.
# One line of figures per target goes to the screen and to
# <build>/fuzz-stats.tsv. FUZZ_NO_BUILD=1 skips the build (for runs side by
# side on one build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-${BUILD_DIR:-$root/build}/fuzz}
seconds=${1:-600}
shift || true

if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  "$root/scripts/setup-deps.sh"
  cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= >/dev/null
  cmake --build "$build"
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$build/fuzz_targets.txt"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
mkdir -p "$build/logs"
status=0
printf '%-34s %12s %8s %8s %8s  %s\n' target executions seconds cov ft result
for target in "${targets[@]}"; do
  [ -n "$target" ] || continue
  binary="$build/bin/$target"
  seeds="$root/fuzz/corpus/$target"
  kept="$root/fuzz/regressions/$target"
  work="$build/work/$target"
  log="$build/logs/$target.log"
  mkdir -p "$work" "$kept"
  rm -f "$log" "$log.replay"
  result=ok

  mapfile -t regressions < <(find "$kept" -type f ! -name '.*' | sort)
  if [ ${#regressions[@]} -gt 0 ] && ! "$binary" "${regressions[@]}" > "$log.replay" 2>&1; then
    result="kept input fails (see $log.replay)"
  fi

  corpora=("$work")
  [ -d "$seeds" ] && corpora+=("$seeds")
  if [ "$result" = ok ] && ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$kept/" "${corpora[@]}" > "$log" 2>&1; then
    result="FAILED (see $log; input kept in fuzz/regressions/$target/)"
  fi

  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  took=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-34s %12s %8s %8s %8s  %s\n' "$target" "${runs:--}" "${took:--}" "${cov:--}" "${ft:--}" "$result"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$target" "${runs:--}" "${took:--}" "${cov:--}" \
    "${ft:--}" "$result" >> "$build/fuzz-stats.tsv"
  [ "$result" = ok ] || status=1
done
exit $status
