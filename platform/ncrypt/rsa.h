#pragma once
// The raw RSA operations on a key held as a full private blob. Inputs and
// outputs are big-endian and exactly as long as the modulus.
#include <windows.h>
#include <ncrypt.h>

#include <cstddef>
#include <cstdint>

#include "rsa_blob.h"

namespace zolmen::ncrypt_standin {

// out = in^e mod n. NTE_BAD_DATA when `in` is not a number below n.
[[nodiscard]] SECURITY_STATUS rsa_public_operation(const RsaBlobView& key, const std::uint8_t* in, std::size_t size,
                                                   std::uint8_t* out) noexcept;

// out = in^d mod n, computed with the Chinese remainder theorem and checked
// against the public operation, so a damaged key cannot yield a wrong result.
[[nodiscard]] SECURITY_STATUS rsa_private_operation(const RsaBlobView& key, const std::uint8_t* in, std::size_t size,
                                                    std::uint8_t* out) noexcept;

}  // namespace zolmen::ncrypt_standin
