#pragma once
// Thirty-two secret bytes held by value: a binding key, a tag, a handle or an
// authorisation value. Every copy wipes itself when it goes, and equality is
// only ever asked without early exit.
#include <zolmen/secure_wipe.h>

#include <cstddef>
#include <cstdint>

#include "constant_time.h"

namespace zolmen::revoke {

class SecretBlock {
 public:
  static constexpr std::size_t kSize = 32;

  SecretBlock() noexcept = default;
  SecretBlock(const SecretBlock&) noexcept = default;
  SecretBlock& operator=(const SecretBlock&) noexcept = default;
  ~SecretBlock() { Wipe(); }

  [[nodiscard]] std::uint8_t* data() noexcept { return bytes_; }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes_; }
  [[nodiscard]] static constexpr std::size_t size() noexcept { return kSize; }

  [[nodiscard]] bool IsZero() const noexcept { return IsAllZero(bytes_, kSize); }
  [[nodiscard]] bool Equals(const SecretBlock& other) const noexcept { return EqualBytes(bytes_, other.bytes_, kSize); }
  void Wipe() noexcept { SecureWipe(bytes_, kSize); }

 private:
  std::uint8_t bytes_[kSize] = {};
};

}  // namespace zolmen::revoke
