#!/usr/bin/env bash
# Checks that every C and C++ source of the product, its stand-ins, tests,
# tools, benchmarks and fuzz targets is laid out as .clang-format says.
# Lists the files that are not; `clang-format -i FILE` fixes one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t sources < <(find runner storage toolkit platform tests tools bench fuzz \
  -path fuzz/corpus -prune -o -path fuzz/regressions -prune -o \
  -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' \) -print | sort)
unformatted=()
for source in "${sources[@]}"; do
  clang-format --dry-run -Werror "$source" >/dev/null 2>&1 || unformatted+=("$source")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "format check: ${#unformatted[@]} of ${#sources[@]} sources differ from .clang-format:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format check: ${#sources[@]} sources follow .clang-format"
