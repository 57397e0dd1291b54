/*
 * Wraps the BCrypt calls behind random bytes, one-shot hashing and RSA key-pair generation.
 * NTSTATUS results, which are negative on failure, are turned into a bool or a SECURITY_STATUS.
 * Handles are held by the owning wrappers from the header, so every early return closes whatever
 * was opened.
 */
#include "cng.h"

#include <ncrypt.h>

#include <new>

namespace zolmen::ncrypt_standin {

bool random_bytes(std::uint8_t* out, std::size_t size) noexcept {
  // BCrypt takes a ULONG length, so sizes above 32 bits are refused rather than truncated.
  if (size > 0xFFFFFFFFu) return false;
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

Hasher::Hasher(const wchar_t* algorithm) noexcept {
  // On any failure digest_size_ stays 0, which makes valid() false.
  if (BCryptOpenAlgorithmProvider(algorithm_.out(), algorithm, nullptr, 0) < 0) return;
  DWORD length = 0;
  ULONG written = 0;
  if (BCryptGetProperty(algorithm_.get(), BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof(length),
                        &written, 0) < 0 ||
      written != sizeof(length) || length == 0 || length > 64) {
    return;
  }
  digest_size_ = length;
}

bool Hasher::digest(const std::uint8_t* a, std::size_t a_size, const std::uint8_t* b, std::size_t b_size,
                    std::uint8_t* out) const noexcept {
  if (!valid() || a_size > 0xFFFFFFFFu || b_size > 0xFFFFFFFFu) return false;
  UniqueHash hash;
  // A fresh hash object per call keeps digest const and lets one Hasher serve repeated digests.
  if (BCryptCreateHash(algorithm_.get(), hash.out(), nullptr, 0, nullptr, 0, 0) < 0) return false;
  // Empty pieces are skipped, so a null pointer with size 0 is accepted.
  if (a_size != 0 && BCryptHashData(hash.get(), const_cast<PUCHAR>(a), static_cast<ULONG>(a_size), 0) < 0) {
    return false;
  }
  if (b_size != 0 && BCryptHashData(hash.get(), const_cast<PUCHAR>(b), static_cast<ULONG>(b_size), 0) < 0) {
    return false;
  }
  return BCryptFinishHash(hash.get(), out, static_cast<ULONG>(digest_size_), 0) >= 0;
}

bool sha256(const std::uint8_t* data, std::size_t size, std::uint8_t* out) noexcept {
  const Hasher hasher(BCRYPT_SHA256_ALGORITHM);
  // Requiring a 32-byte digest size keeps the finish call from writing more than the 32 bytes out
  // is meant to hold.
  return hasher.digest_size() == 32 && hasher.digest(data, size, nullptr, 0, out);
}

SECURITY_STATUS generate_rsa_private_blob(DWORD bits, SecureBytes& blob) noexcept {
  UniqueAlgorithm algorithm;
  if (BCryptOpenAlgorithmProvider(algorithm.out(), BCRYPT_RSA_ALGORITHM, nullptr, 0) < 0) {
    return NTE_PROVIDER_DLL_FAIL;
  }
  UniqueBcryptKey key;
  if (BCryptGenerateKeyPair(algorithm.get(), key.out(), bits, 0) < 0) return NTE_INVALID_PARAMETER;
  if (BCryptFinalizeKeyPair(key.get(), 0) < 0) return NTE_FAIL;
  ULONG size = 0;
  // The first export call only asks for the size; the buffer is then allocated and filled by a
  // second call, and the blob is trimmed to the bytes that call wrote.
  if (BCryptExportKey(key.get(), nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, nullptr, 0, &size, 0) < 0 || size == 0) {
    return NTE_FAIL;
  }
  try {
    blob.assign_zeros(size);
  } catch (const std::bad_alloc&) {
    return NTE_NO_MEMORY;
  }
  ULONG written = 0;
  if (BCryptExportKey(key.get(), nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, blob.data(), size, &written, 0) < 0) {
    blob.assign_zeros(0);
    return NTE_FAIL;
  }
  blob.truncate(written);
  return ERROR_SUCCESS;
}

}  // namespace zolmen::ncrypt_standin
