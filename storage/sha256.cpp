/*
 * Computes a one-shot SHA-256 through the CNG BCrypt API: it opens the algorithm provider, creates
 * a hash object, feeds the data and finishes into the Digest. The handle wrappers close both
 * objects on every return. Failure is reported as false and the function never throws.
 */
#include "sha256.h"

#include <climits>

#include "zolmen/unique_cng.h"

namespace zolmen::matrix_rust_platform {
namespace {

// NTSTATUS success and informational codes are non-negative; errors have the high bit set.
[[nodiscard]] bool succeeded(NTSTATUS status) noexcept { return status >= 0; }

}  // namespace

bool sha256(const std::uint8_t* data, std::size_t size, Digest& out) noexcept {
  // Records are far below 4 GiB; a larger input is a caller fault, not a hash.
  if (size > ULONG_MAX || (data == nullptr && size != 0)) return false;
  unique_bcrypt_alg algorithm;
  if (!succeeded(::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  unique_bcrypt_hash hash;
  if (!succeeded(::BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0))) return false;
  // Hashing is skipped for empty input, so a null pointer with size 0 still yields the digest of
  // the empty message.
  if (size != 0 && !succeeded(::BCryptHashData(hash.get(), const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0))) {
    return false;
  }
  return succeeded(::BCryptFinishHash(hash.get(), out.data(), static_cast<ULONG>(out.size()), 0));
}

}  // namespace zolmen::matrix_rust_platform
