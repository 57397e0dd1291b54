/*
 * Creates, reads and uses a P-256 signing key held as its CNG private blob. CreateSigningKey makes
 * the blob, and PublicKeyOf and SignLowForm take it back. Each of them refuses a blob that
 * IsPrivateBlob rejects: one that is not exactly kPrivateBlobSize bytes, or lacks the P-256
 * private magic and a key length of kScalarSize. KeyringBytes lays a public key out in the keyring
 * format. SignLowForm imports the blob afresh for each signature, hashes the message with SHA-256
 * and brings s into its low form.
 */
#include "release_signing.h"

#include <windows.h>
#include <bcrypt.h>

#include <zolmen/unique_cng.h>

#include <cstring>

#include "sha256.h"
#include "signature_form.h"

namespace zolmen::release {
namespace {

using readiness::kScalarSize;
using readiness::kSignatureSize;

constexpr ULONG kP256Bits = 256;
// The blob header is the two ULONGs of BCRYPT_ECCKEY_BLOB (magic and key length), and X starts
// right after it.
constexpr std::size_t kHeaderSize = sizeof(BCRYPT_ECCKEY_BLOB);

bool OpenP256(unique_bcrypt_alg& algorithm) {
  return BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0));
}

bool IsPrivateBlob(const SecureBytes& blob) {
  if (blob.size() != kPrivateBlobSize) return false;
  BCRYPT_ECCKEY_BLOB header{};
  // The header is copied out rather than cast, since the byte buffer need not be aligned for the
  // header struct.
  std::memcpy(&header, blob.data(), sizeof(header));
  return header.dwMagic == BCRYPT_ECDSA_PRIVATE_P256_MAGIC && header.cbKey == kScalarSize;
}

}  // namespace

SecureBytes CreateSigningKey() {
  unique_bcrypt_alg algorithm;
  unique_bcrypt_key key;
  // CNG only allows a key pair to be exported after it has been finalized, so the finalize call
  // must come first.
  if (!OpenP256(algorithm) || !BCRYPT_SUCCESS(::BCryptGenerateKeyPair(algorithm.get(), key.put(), kP256Bits, 0)) ||
      !BCRYPT_SUCCESS(::BCryptFinalizeKeyPair(key.get(), 0))) {
    return {};
  }
  SecureBytes blob(kPrivateBlobSize);
  ULONG written = 0;
  // The export goes into a buffer of exactly the expected size. A different written count or
  // header means the provider gave another layout, and the caller then gets an empty blob rather
  // than a partial one.
  if (!BCRYPT_SUCCESS(::BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                                        static_cast<ULONG>(blob.size()), &written, 0)) ||
      written != kPrivateBlobSize || !IsPrivateBlob(blob)) {
    return {};
  }
  return blob;
}

std::optional<std::vector<std::uint8_t>> PublicKeyOf(const SecureBytes& private_blob) {
  if (!IsPrivateBlob(private_blob)) return std::nullopt;
  // X and Y sit directly after the header. d follows them and is not copied, so the result holds
  // only the public half.
  const std::uint8_t* at = private_blob.data() + kHeaderSize;
  return std::vector<std::uint8_t>(at, at + readiness::kPublicKeySize);
}

std::vector<std::uint8_t> KeyringBytes(std::uint32_t key_slot, const std::vector<std::uint8_t>& public_key) {
  // The layout is the 8 magic bytes, then version, key kind and slot as 32-bit little-endian
  // values (low byte first, shifts 0 to 24), then the public key. With X and Y of 32 bytes each,
  // that gives 8 + 12 + 64 = 84 bytes.
  std::vector<std::uint8_t> bytes(readiness::kKeyringMagic, readiness::kKeyringMagic + 8);
  for (const std::uint32_t value : {readiness::kKeyringVersion, readiness::kKeyKindP256, key_slot}) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  bytes.insert(bytes.end(), public_key.begin(), public_key.end());
  return bytes;
}

std::optional<std::vector<std::uint8_t>> SignLowForm(const SecureBytes& private_blob,
                                                     const std::vector<std::uint8_t>& message) {
  if (!IsPrivateBlob(private_blob)) return std::nullopt;
  unique_bcrypt_alg algorithm;
  unique_bcrypt_key key;
  // The key is imported on each call, so no key handle outlives the signature. The const_cast only
  // serves the API's PUCHAR parameter.
  if (!OpenP256(algorithm) || !BCRYPT_SUCCESS(::BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB,
                                                                    key.put(), const_cast<PUCHAR>(private_blob.data()),
                                                                    static_cast<ULONG>(private_blob.size()), 0))) {
    return std::nullopt;
  }
  SecureBytes digest(readiness::kSha256Size);
  if (!readiness::Sha256(message.data(), message.size(), digest.data())) return std::nullopt;
  // The buffer is sized from the curve (r and s, 32 bytes each), not from a
  // size query: some CNG implementations answer 32 there.
  std::vector<std::uint8_t> signature(kSignatureSize);
  ULONG written = 0;
  // No padding info is passed, since ECDSA takes none. A written count other than the full r and s
  // is refused.
  if (!BCRYPT_SUCCESS(::BCryptSignHash(key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                       signature.data(), static_cast<ULONG>(signature.size()), &written, 0)) ||
      written != kSignatureSize) {
    return std::nullopt;
  }
  // CNG leaves either form of s; the host accepts only the low one.
  if (!readiness::SignatureHasLowForm(signature)) {
    // s is replaced by what OrderMinus gives for it, and r is left as it is.
    const readiness::Scalar low = readiness::OrderMinus(signature.data() + kScalarSize);
    std::memcpy(signature.data() + kScalarSize, low.data(), kScalarSize);
  }
  // The form is checked again, so that a signature still not in the low form is never returned.
  if (!readiness::SignatureHasLowForm(signature)) return std::nullopt;
  return signature;
}

}  // namespace zolmen::release
