#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine,
# only when something is missing.
set -euo pipefail
need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_cmd cmake || need+=(cmake)
have_cmd ninja || need+=(ninja-build)
have_cmd x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64-posix)
have_cmd x86_64-w64-mingw32-gcc-posix || need+=(gcc-mingw-w64-x86-64-posix)
have_cmd x86_64-w64-mingw32-windres || need+=(binutils-mingw-w64-x86-64)
# zlib for the packaging stand-ins (platform/appx), never for the product.
[ -f /usr/x86_64-w64-mingw32/include/zlib.h ] || need+=(libz-mingw-w64-dev)
have_cmd wine || need+=(wine)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
have_cmd Xvfb || need+=(xvfb)
have_cmd xvfb-run || need+=(xvfb xauth)
have_cmd xauth || need+=(xauth)
have_cmd openssl || need+=(openssl)
have_cmd clang++ || need+=(clang)
have_cmd clang-format || need+=(clang-format)
# libFuzzer and the sanitizer runtimes, and OpenSSL's hash for the native fuzz build.
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || need+=(libclang-rt-14-dev)
[ -f /usr/include/openssl/sha.h ] || need+=(libssl-dev)
have_cmd python3 || need+=(python3)
have_cmd flock || need+=(util-linux)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
# The updater's tests reach their loopback origin as "localhost" (Wine
# checks a certificate's DNS name, never an address). A bare system without
# /etc/hosts resolves no such name; give it the usual entry.
if ! getent hosts localhost >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  echo "127.0.0.1 localhost" | $SUDO tee -a /etc/hosts >/dev/null
fi
