#!/usr/bin/env bash
# Makes the package of package_download_bench: the test package signed and
# time-stamped like tests/fixtures/msix/good.msix, with 64 MiB of
# incompressible pseudo-random payload from a fixed seed (every 64 KiB block
# listed in its block map). Writes OUT_DIR/large.msix and OUT_DIR/facts.txt
# (large.sha256, .size, .full_name, .signer_sha256, .timestamp_sha256 and the
# identity, one "large.field=value" line each).
#
# Meant for the build tree (about 64 MiB): never commit what it writes.
# Needs what tests/fixtures/pki/package_signing.sh needs (openssl, python3,
# osslsigncode 2.9).
# Usage: make_large_package.sh OUT_DIR [PAYLOAD_BYTES]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 OUT_DIR [PAYLOAD_BYTES]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
pki=$(cd "$here/../../tests/fixtures/pki" && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
payload_bytes=${2:-$((64 * 1024 * 1024))}
work=$(mktemp -d)
. "$pki/package_signing.sh"
cleanup() {
  stop_loopback_tsa
  rm -rf "$work"
}
trap cleanup EXIT

# The identity of the fixtures' good package, which the engine's test
# configuration expects.
name=Zolmen.DorivevAvazoduzi
publisher="CN=ZOLMEN Test Publisher, O=ZOLMEN Test, C=DE"
version=0.5.1.0

start_loopback_tsa
build_package "$work/large.msix" "$name" "$publisher" "$version" x64 --payload-size "$payload_bytes"
sign_package "$work/large.msix" "$out/large.msix" code_signing timestamp
if ! verify_package "$out/large.msix" root_ca; then
  echo "make_large_package: osslsigncode does not verify $out/large.msix" >&2
  exit 1
fi
python3 "$pki/write_facts.py" --facts-only "$pki" "$out" large "$name" "$publisher" "$version" x64 code_signing \
  timestamp
echo "make_large_package: $out/large.msix ($(stat -c %s "$out/large.msix") bytes) and $out/facts.txt"
