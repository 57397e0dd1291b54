#!/usr/bin/env bash
# Compiles the product code (ZOLMEN.exe and sealvault.dll, not the stand-ins
# or tests) a second time with clang against the same MinGW-w64 headers, with
# the product's warnings-as-errors settings. Nothing is linked: this only
# catches code that GCC alone accepts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}/clang-check
# Configured every time, so the list of objects below follows the current
# source lists.
cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/clang-mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZOLMEN_BUILD_TESTS=OFF >/dev/null
# The object files of the product targets, whatever sources they list.
mapfile -t objects < <(ninja -C "$build_dir" -t targets all |
  grep -oE '^[^:]+\.obj' | grep -E '/(zolmen_core|zolmen_host|zolmen_readiness|sealvault_core|ZOLMEN|sealvault)\.dir/')
if [ ${#objects[@]} -eq 0 ]; then
  echo "clang compile check: no product objects found" >&2
  exit 1
fi
ninja -C "$build_dir" "${objects[@]}"
echo "clang compile check: ${#objects[@]} product objects compiled without warnings"
