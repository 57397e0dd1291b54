#include "sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <zolmen/secure_bytes.h>
#include <zolmen/unique_cng.h>

#include <new>

namespace zolmen::readiness {
namespace {

constexpr ULONG kMaxHashObjectSize = 65536;
constexpr std::size_t kMaxHashedSize = 0xFFFFFFFFu;

bool ReadSizeProperty(BCRYPT_ALG_HANDLE algorithm, const wchar_t* name, ULONG* value) noexcept {
  ULONG written = 0;
  return BCRYPT_SUCCESS(
             ::BCryptGetProperty(algorithm, name, reinterpret_cast<PUCHAR>(value), sizeof(*value), &written, 0)) &&
         written == sizeof(*value);
}

}  // namespace

bool Sha256(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) noexcept {
  if (size > kMaxHashedSize || digest == nullptr || (data == nullptr && size != 0)) return false;
  unique_bcrypt_alg algorithm;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  ULONG object_size = 0;
  ULONG digest_size = 0;
  if (!ReadSizeProperty(algorithm.get(), BCRYPT_OBJECT_LENGTH, &object_size) || object_size < 1 ||
      object_size > kMaxHashObjectSize) {
    return false;
  }
  if (!ReadSizeProperty(algorithm.get(), BCRYPT_HASH_LENGTH, &digest_size) || digest_size != kSha256Size) {
    return false;
  }
  // The hash object holds state derived from the input; it zeroes itself
  // when it goes, after the hash (declared later) is destroyed.
  SecureBytes object;
  try {
    object.resize(object_size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  unique_bcrypt_hash hash;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(algorithm.get(), hash.put(), object.data(), object_size, nullptr, 0, 0))) {
    return false;
  }
  if (size != 0 &&
      !BCRYPT_SUCCESS(::BCryptHashData(hash.get(), const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0))) {
    return false;
  }
  return BCRYPT_SUCCESS(::BCryptFinishHash(hash.get(), digest, static_cast<ULONG>(kSha256Size), 0));
}

}  // namespace zolmen::readiness
