#pragma once
// The few BCrypt services the stand-in borrows from the platform: random
// bytes, hashing, and RSA key-pair generation (Wine's bcrypt can make and
// export a key pair but cannot use it for OAEP, so the arithmetic is ours).
#include <windows.h>
#include <bcrypt.h>
#include <ncrypt.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "secure_bytes.h"

namespace zolmen::ncrypt_standin {

class UniqueAlgorithm {
 public:
  UniqueAlgorithm() = default;
  UniqueAlgorithm(const UniqueAlgorithm&) = delete;
  UniqueAlgorithm& operator=(const UniqueAlgorithm&) = delete;
  ~UniqueAlgorithm() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  [[nodiscard]] BCRYPT_ALG_HANDLE get() const noexcept { return handle_; }
  [[nodiscard]] BCRYPT_ALG_HANDLE* out() noexcept { return &handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class UniqueBcryptKey {
 public:
  UniqueBcryptKey() = default;
  UniqueBcryptKey(const UniqueBcryptKey&) = delete;
  UniqueBcryptKey& operator=(const UniqueBcryptKey&) = delete;
  ~UniqueBcryptKey() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
  }
  [[nodiscard]] BCRYPT_KEY_HANDLE get() const noexcept { return handle_; }
  [[nodiscard]] BCRYPT_KEY_HANDLE* out() noexcept { return &handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

class UniqueHash {
 public:
  UniqueHash() = default;
  UniqueHash(const UniqueHash&) = delete;
  UniqueHash& operator=(const UniqueHash&) = delete;
  ~UniqueHash() {
    if (handle_ != nullptr) BCryptDestroyHash(handle_);
  }
  [[nodiscard]] BCRYPT_HASH_HANDLE get() const noexcept { return handle_; }
  [[nodiscard]] BCRYPT_HASH_HANDLE* out() noexcept { return &handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

// Fills `size` bytes from the system-preferred generator.
[[nodiscard]] bool random_bytes(std::uint8_t* out, std::size_t size) noexcept;

// A hash algorithm opened once per use; `digest_size` is 0 when the
// algorithm is unknown to the platform.
class Hasher {
 public:
  explicit Hasher(const wchar_t* algorithm) noexcept;
  [[nodiscard]] bool valid() const noexcept { return digest_size_ != 0; }
  [[nodiscard]] std::size_t digest_size() const noexcept { return digest_size_; }
  // One-shot digest of up to two concatenated pieces; `out` holds digest_size().
  [[nodiscard]] bool digest(const std::uint8_t* a, std::size_t a_size, const std::uint8_t* b, std::size_t b_size,
                            std::uint8_t* out) const noexcept;

 private:
  UniqueAlgorithm algorithm_;
  std::size_t digest_size_ = 0;
};

// SHA-256 of one buffer into 32 bytes.
[[nodiscard]] bool sha256(const std::uint8_t* data, std::size_t size, std::uint8_t* out) noexcept;

// Generates an RSA key pair of `bits` and returns its
// BCRYPT_RSAFULLPRIVATE_BLOB; SECURITY_STATUS of the failure otherwise.
[[nodiscard]] SECURITY_STATUS generate_rsa_private_blob(DWORD bits, SecureBytes& blob) noexcept;

}  // namespace zolmen::ncrypt_standin
