#!/usr/bin/env bash
# The configure step's reading of ZOLMEN_READINESS_PIN_FILE: a complete pin
# file configures and yields its constants; each broken rule stops the
# configure step with a message naming the field.
# Usage: pin_file_configure_check.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(pin_check NONE)
include("$source_dir/cmake/ReadinessPins.cmake")
zolmen_readiness_pins("\${CMAKE_BINARY_DIR}/pins.inc")
CMAKE

hex64() { printf "%064d" 0 | tr 0 "$1"; }
{
  cat "$here/test_release.pins"
  echo "receipt_sha256 = $(hex64 e)"
  echo "keyring_sha256 = $(hex64 4)"
  echo "signer_key_sha256 = $(hex64 5)"
} >"$work/complete.pins"

configure() {  # pin file -> output in $work/out, status returned
  rm -rf "$work/build"
  # The generator the project builds with: a fresh machine has no make.
  cmake -S "$work/project" -B "$work/build" -G Ninja -DZOLMEN_READINESS_PIN_FILE="$1" >"$work/out" 2>&1
}
fail() {
  echo "FAIL: $*" >&2
  cat "$work/out" >&2
  exit 1
}

configure "$work/complete.pins" || fail "the complete pin file is refused"
grep -q 'kPinKeySlot = 7;' "$work/build/pins.inc" || fail "key_slot not carried"
grep -q 'kPinPackageVersion\[\] = "0.5.0.42";' "$work/build/pins.inc" || fail "package_version not carried"
configure "" || fail "no pin file is refused"
grep -q 'ZOLMEN_BUILD_HAS_READINESS_PINS 0' "$work/build/pins.inc" || fail "no pin file does not give the empty set"

# field | sed expression applied to the complete file
cases=(
  "enabled|s/^enabled = true/enabled = false/"
  "receipt_sequence|s/^receipt_sequence = 12/receipt_sequence = 0/"
  "key_slot|s/^key_slot = 7/key_slot = 2147483648/"
  "receipt_sha256|s/^receipt_sha256 = e/receipt_sha256 = E/"
  "source_commit|s/^source_commit = 0/source_commit = /"
  "toolchain_manifest_sha256|s/^toolchain_manifest_sha256 = 1/toolchain_manifest_sha256 = A/"
  "sqlcipher_module_sha256|s/^sqlcipher_module_sha256 = 2/sqlcipher_module_sha256 = 3/"
  "package_full_name|s/^package_full_name = .*/package_full_name = ZOLMEN Test/"
  "package_full_name|s/^package_full_name = .*/package_full_name = ZOLMEN\/Test/"
  "package_full_name|s/^package_full_name = .*/package_full_name = $(printf 'A%.0s' $(seq 257))/"
  "application_user_model_id|s/^application_user_model_id = .*/application_user_model_id = /"
  "package_version|s/^package_version = .*/package_version = 0.5.0.420/"
  "signer_key_sha256|/^signer_key_sha256/d"
  "colour|\$a colour = red"
  "key_slot|\$a key_slot = 7"
)
for entry in "${cases[@]}"; do
  field=${entry%%|*}
  sed -e "${entry#*|}" "$work/complete.pins" >"$work/broken.pins"
  if configure "$work/broken.pins"; then fail "accepted a pin file with a broken $field ($entry)"; fi
  # CMake wraps long messages: search the text with its line breaks folded.
  tr -s ' \n' '  ' <"$work/out" | grep -q "field \"$field\"" || fail "the message does not name $field ($entry)"
done

sed -e "s/^package_full_name = .*/package_full_name = $(printf 'A%.0s' $(seq 256))/" \
  "$work/complete.pins" >"$work/longest.pins"
configure "$work/longest.pins" || fail "a package name of 256 characters is refused"
echo "The configure step carries a complete pin file and names every broken field"
