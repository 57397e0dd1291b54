#!/usr/bin/env bash
# Cross-checks the release tool against OpenSSL on the build machine: the
# keys it makes are valid P-256 keys, its keyring carries the public key,
# its digests are SHA-256 of the files, and its signatures verify with
# OpenSSL in low form; a key made by OpenSSL attests a release the same way,
# and a signature made by OpenSSL passes the host's checks in its low form
# only. The tool's verify checks the whole installation: exactly the three
# files in the readiness folder, and the library's digest.
# Usage: openssl_release_check.sh BUILD_DIR WINE_RUN TOOL
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
wine_run=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
tool=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")

work=$(mktemp -d "$build/readiness-openssl.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# Wine maps the Unix root to drive Z:.
win() { printf 'Z:%s' "$(echo "$work/$1" | tr '/' '\\')"; }
# The tool's output goes to a log, not to the caller's pipes: Wine's helper
# processes started on the way would keep those pipes open.
run() { "$wine_run" "$build" "$tool" "$@" >>"$work/tool.log" 2>&1 </dev/null; }
fail() {
  echo "FAIL: $*" >&2
  cat "$work/tool.log" >&2 || true
  exit 1
}
pin() { sed -n "s/^$1 = //p" "$2"; }

# The example test configuration, its library digests those of a stand-in
# "sqlite3.dll" of an installation folder.
mkdir -p install
head -c 4096 /dev/urandom >install/sqlite3.dll
library_sha256=$(sha256sum <install/sqlite3.dll | cut -c1-64)
sed -e "s/^sqlcipher_dll_sha256 = .*/sqlcipher_dll_sha256 = $library_sha256/" \
  -e "s/^sqlcipher_module_sha256 = .*/sqlcipher_module_sha256 = $library_sha256/" \
  "$here/../host/test_release.configuration" >configuration.in

# Byte work on keys and signatures: CNG blobs, SEC1 and SPKI DER, and
# ECDSA-Sig-Value DER against r || s.
cat >convert.py <<'PY'
import sys
N = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551
OID = bytes.fromhex("06082a8648ce3d030107")
def rd(p): return open(p, "rb").read()
def wr(p, b): open(p, "wb").write(b)
def der_int(v):
    b = v.to_bytes(33, "big").lstrip(b"\0") or b"\0"
    if b[0] & 0x80: b = b"\0" + b
    return b"\x02" + bytes([len(b)]) + b
def read_ints(der):
    assert der[0] == 0x30
    at, out = 2, []
    while at < len(der):
        assert der[at] == 2
        size = der[at + 1]
        out.append(int.from_bytes(der[at + 2:at + 2 + size], "big"))
        at += 2 + size
    return out
cmd, *a = sys.argv[1:]
if cmd == "blob-to-sec1":      # CNG private blob -> SEC1 DER
    b = rd(a[0]); assert b[:8] == bytes.fromhex("4543533220000000")
    x, y, d = b[8:40], b[40:72], b[72:104]
    body = b"\x02\x01\x01\x04\x20" + d + b"\xa0\x0a" + OID + b"\xa1\x44\x03\x42\x00\x04" + x + y
    wr(a[1], b"\x30" + bytes([len(body)]) + body)
elif cmd == "sec1-to-blob":    # SEC1 DER from OpenSSL -> CNG private blob
    s = rd(a[0]); assert s[2:7] == b"\x02\x01\x01\x04\x20"
    d = s[7:39]; pub = s[-64:]; assert s[-66:-64] == b"\x00\x04"
    wr(a[1], bytes.fromhex("4543533220000000") + pub + d)
elif cmd == "keyring-to-spki":
    k = rd(a[0]); assert len(k) == 84
    wr(a[1], bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200") + b"\x04" + k[20:84])
elif cmd == "raw-to-der":
    s = rd(a[0]); assert len(s) == 64
    body = der_int(int.from_bytes(s[:32], "big")) + der_int(int.from_bytes(s[32:], "big"))
    wr(a[1], b"\x30" + bytes([len(body)]) + body)
elif cmd == "der-to-raw":      # form: low or high
    r, s = read_ints(rd(a[0]))
    low = min(s, N - s)
    s = low if a[2] == "low" else N - low
    wr(a[1], r.to_bytes(32, "big") + s.to_bytes(32, "big"))
elif cmd == "is-low":
    s = rd(a[0]); sys.exit(0 if int.from_bytes(s[32:], "big") <= (N - 1) // 2 else 1)
PY
py() { python3 convert.py "$@"; }

# Checks a release folder against its completed configuration with OpenSSL
# only.
check_release() {  # folder pins
  local folder=$1 pins=$2
  [ "$(sha256sum <"$folder/keyring.bin" | cut -c1-64)" = "$(pin keyring_sha256 "$pins")" ] || fail "keyring digest"
  [ "$(sha256sum <"$folder/receipt.json" | cut -c1-64)" = "$(pin receipt_sha256 "$pins")" ] || fail "receipt digest"
  [ "$(tail -c 64 "$folder/keyring.bin" | sha256sum | cut -c1-64)" = "$(pin signer_key_sha256 "$pins")" ] ||
    fail "signer key digest"
  py keyring-to-spki "$folder/keyring.bin" "$folder.spki.der"
  py raw-to-der "$folder/receipt.sig" "$folder.sig.der"
  openssl dgst -sha256 -verify "$folder.spki.der" -keyform DER -signature "$folder.sig.der" "$folder/receipt.json" \
    >/dev/null || fail "OpenSSL does not verify the signature in $folder"
  py is-low "$folder/receipt.sig" || fail "the signature in $folder is not in low form"
}

# 1. A key the tool made.
run create-key "$(win tool.key)" || fail "create-key"
[ "$(stat -c %s tool.key)" = 104 ] || fail "the key file is not a 104-byte blob"
if run create-key "$(win tool.key)"; then fail "create-key overwrote a key"; fi
py blob-to-sec1 tool.key tool.sec1.der
openssl ec -inform DER -in tool.sec1.der -check -noout 2>/dev/null || fail "OpenSSL rejects the tool's key"
for round in 1 2 3; do  # either form of s comes out of CNG; each must end low
  run attest "$(win configuration.in)" "$(win tool.key)" "$(win tool.$round)" "$(win tool.$round.cfg)" ||
    fail "attest"
  check_release "tool.$round" "tool.$round.cfg"
done

# 2. A key OpenSSL made.
openssl ecparam -name prime256v1 -genkey -noout -outform DER -out ossl.sec1.der
py sec1-to-blob ossl.sec1.der ossl.key
folder=install/readiness/windows-matrix-v2
mkdir -p install/readiness
run attest "$(win configuration.in)" "$(win ossl.key)" "$(win $folder)" "$(win ossl.cfg)" ||
  fail "attest with OpenSSL's key"
check_release $folder ossl.cfg
run check "$(win ossl.cfg)" || fail "the completed configuration breaks a rule"
head -c "$(stat -c %s configuration.in)" ossl.cfg | cmp -s - configuration.in ||
  fail "the completed configuration does not begin with the author's file"
run verify "$(win ossl.cfg)" "$(win $folder)" || fail "the tool does not verify its own release"
run verify "$(win ossl.cfg)" "$(win $folder)" "$(win install/sqlite3.dll)" || fail "verify with the library named"

# 3. OpenSSL's own signature of that receipt: accepted in low form only.
openssl dgst -sha256 -sign ossl.sec1.der -keyform DER -out theirs.der $folder/receipt.json
py der-to-raw theirs.der $folder/receipt.sig low
run verify "$(win ossl.cfg)" "$(win $folder)" || fail "OpenSSL's signature in low form is refused"
py der-to-raw theirs.der high.sig high
cp $folder/receipt.sig low.sig
cp high.sig $folder/receipt.sig
if run verify "$(win ossl.cfg)" "$(win $folder)"; then fail "OpenSSL's signature in high form is accepted"; fi
grep -q "signature refused" tool.log || fail "the high form was not refused as a signature"
cp low.sig $folder/receipt.sig

# 4. verify holds the installation to what the host checks.
touch $folder/notes.txt
if run verify "$(win ossl.cfg)" "$(win $folder)"; then fail "a fourth file in the readiness folder is accepted"; fi
grep -q "does not hold exactly" tool.log || fail "the fourth file was not refused as such"
rm $folder/notes.txt
printf x >>install/sqlite3.dll
if run verify "$(win ossl.cfg)" "$(win $folder)"; then fail "a changed library is accepted"; fi
grep -q "sqlite3.dll digest differs" tool.log || fail "the changed library was not refused as such"

echo "OpenSSL and the release tool agree on keys, keyrings, digests and signatures"
