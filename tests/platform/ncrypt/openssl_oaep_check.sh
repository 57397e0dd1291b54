#!/usr/bin/env bash
# Cross-checks the stand-in's RSA-OAEP (SHA-256, MGF1-SHA-256, no label)
# against OpenSSL in both directions, on a 3,072-bit key the stand-in made.
# Usage: openssl_oaep_check.sh BUILD_DIR WINE_RUN TOOL
set -euo pipefail
build=$(cd "$1" && pwd)
wine_run=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
tool=$3

work=$(mktemp -d "$build/ncrypt-openssl.XXXXXX")
name="ZOLMEN.StandinTest.openssl.$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')"
cleanup() {
  run delete "$name" || true
  rm -rf "$work"
}
# The tool's output goes to a log, not to the caller's pipes: Wine's helper
# processes started on the way would keep those pipes open.
run() {
  "$wine_run" "$build" "$tool" "$@" >>"$work/tool.log" 2>&1 </dev/null
}
fail() {
  echo "FAIL: $*" >&2
  cat "$work/tool.log" >&2 || true
  exit 1
}
trap cleanup EXIT
cd "$work"
oaep=(-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256)

run create "$name" 3072 key.der || fail "create"
openssl rsa -inform DER -in key.der -check -noout >/dev/null || fail "OpenSSL rejects the exported key"
bits=$(openssl rsa -inform DER -in key.der -noout -text 2>/dev/null | sed -n 's/.*Private-Key: (\([0-9]*\) bit.*/\1/p')
[ "$bits" = 3072 ] || fail "key has $bits bits"

# A 32-byte secret as the storage library wraps, the empty message and the
# longest message that fits (384 - 2 * 32 - 2 bytes).
for size in 32 0 318; do
  head -c "$size" /dev/urandom >"plain.$size"

  run encrypt "$name" "plain.$size" "ours.$size" || fail "encrypt $size"
  [ "$(stat -c %s "ours.$size")" = 384 ] || fail "ciphertext of $size bytes is not 384 bytes"
  openssl pkeyutl -decrypt -inkey key.der -keyform DER "${oaep[@]}" -in "ours.$size" -out "back.$size" ||
    fail "OpenSSL cannot decrypt ours ($size)"
  cmp -s "plain.$size" "back.$size" || fail "OpenSSL decrypted ours ($size) to something else"

  openssl pkeyutl -encrypt -inkey key.der -keyform DER "${oaep[@]}" -in "plain.$size" -out "theirs.$size"
  run decrypt "$name" "theirs.$size" "mine.$size" || fail "decrypt OpenSSL's ($size)"
  cmp -s "plain.$size" "mine.$size" || fail "decrypted OpenSSL's ($size) to something else"
done

# OpenSSL's ciphertext with one bit changed must be refused.
cp theirs.32 altered.32
printf '\x01' | dd of=altered.32 bs=1 seek=100 conv=notrunc status=none
cmp -s theirs.32 altered.32 && printf '\x02' | dd of=altered.32 bs=1 seek=100 conv=notrunc status=none
if run decrypt "$name" altered.32 wrong.32; then fail "altered ciphertext accepted"; fi
grep -q "decrypt failed: 0x80090005" tool.log || fail "altered ciphertext not refused as bad data"

echo "OpenSSL and the stand-in agree on RSA-OAEP-SHA256"
