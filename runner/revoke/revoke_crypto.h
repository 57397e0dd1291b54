#pragma once
// The revoke core's cryptography through CNG: the binding tags (HMAC-SHA-256
// under the binding key), fencing tokens and random handles, all drawn from
// the system-preferred generator.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "secret_block.h"

namespace zolmen::revoke {

struct BindingTagPair {
  SecretBlock account_tag;
  SecretBlock device_tag;
};

// account tag = HMAC(key, account label || account);
// device tag  = HMAC(key, device label || account || 0x00 || device).
[[nodiscard]] bool BindingTags(const SecretBlock& binding_key, std::string_view account, std::string_view device,
                               BindingTagPair& out) noexcept;

// False when the generator fails.
[[nodiscard]] bool FillRandom(std::uint8_t* data, std::size_t size) noexcept;

// A random block that is not all zero; false otherwise.
[[nodiscard]] bool NewRandomBlock(SecretBlock& out) noexcept;

// A random token in 1 .. 2^63 - 1; nothing when the generator fails or keeps
// giving zero.
[[nodiscard]] std::optional<std::uint64_t> NewFencingToken() noexcept;

}  // namespace zolmen::revoke
