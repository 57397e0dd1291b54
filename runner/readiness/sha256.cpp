/*
 * Wraps CNG's SHA-256. The constructor opens the provider, checks the object and digest sizes, and
 * creates the hash inside memory it owns; Update feeds data in 32-bit slices; Finish ends the hash
 * once. Any failed step sets failed_, after which Update does nothing and Finish answers false.
 * The one-shot Sha256 is a stream fed once.
 */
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

// Accepts a property only when exactly four bytes were written.
bool ReadSizeProperty(BCRYPT_ALG_HANDLE algorithm, const wchar_t* name, ULONG* value) noexcept {
  ULONG written = 0;
  return BCRYPT_SUCCESS(
             ::BCryptGetProperty(algorithm, name, reinterpret_cast<PUCHAR>(value), sizeof(*value), &written, 0)) &&
         written == sizeof(*value);
}

}  // namespace

// The provider, the hash and the hash object's memory. The hash object holds
// state derived from the input; it zeroes itself when it goes, after the
// hash (declared later) is destroyed.
struct Sha256Stream::State {
  unique_bcrypt_alg algorithm;
  SecureBytes object;
  unique_bcrypt_hash hash;
};

Sha256Stream::Sha256Stream() noexcept {
  state_ = new (std::nothrow) State;
  // With no state, failed_ keeps Update and Finish from ever touching state_, and the destructor's
  // delete of null does nothing.
  if (state_ == nullptr) {
    failed_ = true;
    return;
  }
  ULONG object_size = 0;
  ULONG digest_size = 0;
  // The object size must lie between 1 and 65536 bytes, and the provider's digest length must be
  // 32, the size Finish writes.
  failed_ =
      !BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(state_->algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !ReadSizeProperty(state_->algorithm.get(), BCRYPT_OBJECT_LENGTH, &object_size) || object_size < 1 ||
      object_size > kMaxHashObjectSize ||
      !ReadSizeProperty(state_->algorithm.get(), BCRYPT_HASH_LENGTH, &digest_size) || digest_size != kSha256Size;
  if (failed_) return;
  try {
    state_->object.resize(object_size);
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return;
  }
  failed_ = !BCRYPT_SUCCESS(::BCryptCreateHash(state_->algorithm.get(), state_->hash.put(), state_->object.data(),
                                               object_size, nullptr, 0, 0));
}

Sha256Stream::~Sha256Stream() { delete state_; }

void Sha256Stream::Update(const std::uint8_t* data, std::size_t size) noexcept {
  while (!failed_ && size > 0) {
    // CNG takes 32-bit lengths: longer input goes in slices.
    const std::size_t slice = size < kMaxHashedSize ? size : kMaxHashedSize;
    if (data == nullptr ||
        !BCRYPT_SUCCESS(::BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(data), static_cast<ULONG>(slice), 0))) {
      failed_ = true;
      return;
    }
    data += slice;
    size -= slice;
  }
}

bool Sha256Stream::Finish(std::uint8_t* digest) noexcept {
  if (failed_ || digest == nullptr) return false;
  // A hash can be finished only once.
  failed_ = true;
  return BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash.get(), digest, static_cast<ULONG>(kSha256Size), 0));
}

bool Sha256(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) noexcept {
  // Null data is allowed only with size 0, which gives the digest of empty input. Input longer
  // than one slice is refused here, although a stream would take it.
  if (size > kMaxHashedSize || digest == nullptr || (data == nullptr && size != 0)) return false;
  Sha256Stream stream;
  stream.Update(data, size);
  return stream.Finish(digest);
}

}  // namespace zolmen::readiness
