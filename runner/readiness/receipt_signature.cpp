/*
 * Verifies the receipt signature in steps. The low-form check runs first, then the message is
 * hashed, then the keyring's X and Y are wrapped in a CNG public-key blob, and finally
 * VerifyWithCng imports that blob and checks the raw r and s against the digest.
 */
#include "receipt_signature.h"

#include <windows.h>
#include <bcrypt.h>

#include <zolmen/secure_bytes.h>
#include <zolmen/unique_cng.h>

#include <cstring>
#include <new>

#include "sha256.h"
#include "signature_form.h"

namespace zolmen::readiness {
namespace {

// The blob is eight header bytes (magic and key length) followed by the 64 key bytes: 8 + 64 = 72.
constexpr std::size_t kPublicBlobSize = sizeof(BCRYPT_ECCKEY_BLOB) + kPublicKeySize;
static_assert(kPublicBlobSize == 72, "ECCPUBLICBLOB of a P-256 key: magic, length, X, Y");

bool VerifyWithCng(const std::uint8_t* blob, std::uint8_t* digest,
                   const std::vector<std::uint8_t>& signature) noexcept {
  unique_bcrypt_alg algorithm;
  // The provider and key handles are owned wrappers, so every early return releases whatever was
  // opened.
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  unique_bcrypt_key key;
  if (!BCRYPT_SUCCESS(::BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.put(),
                                            const_cast<PUCHAR>(blob), static_cast<ULONG>(kPublicBlobSize), 0))) {
    return false;
  }
  // Plain ECDSA over the digest: no padding information, no flags.
  return BCRYPT_SUCCESS(::BCryptVerifySignature(key.get(), nullptr, digest, static_cast<ULONG>(kSha256Size),
                                                const_cast<PUCHAR>(signature.data()),
                                                static_cast<ULONG>(signature.size()), 0));
}

}  // namespace

bool VerifyReceiptSignature(const KeyringRecord& record, const std::vector<std::uint8_t>& message,
                            const std::vector<std::uint8_t>& signature) noexcept {
  if (!SignatureHasLowForm(signature)) return false;
  try {
    // Both zero themselves when they go, whatever the outcome.
    SecureBytes digest(kSha256Size);
    if (!Sha256(message.data(), message.size(), digest.data())) return false;
    SecureBytes blob(kPublicBlobSize);
    // cbKey is the byte length of one coordinate, 32, not the length of the whole key.
    const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(kScalarSize)};
    std::memcpy(blob.data(), &header, sizeof(header));
    std::memcpy(blob.data() + sizeof(header), record.public_key.data(), kPublicKeySize);
    return VerifyWithCng(blob.data(), digest.data(), signature);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace zolmen::readiness
