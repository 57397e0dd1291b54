#pragma once
// Reads a BCRYPT_RSAFULLPRIVATE_BLOB: a BCRYPT_RSAKEY_BLOB header followed by
// the big-endian exponent, modulus, primes, CRT exponents, coefficient and
// private exponent. The views point into the caller's blob.
#include <windows.h>
#include <bcrypt.h>

#include <cstddef>
#include <cstdint>

namespace zolmen::ncrypt_standin {

struct ByteView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

struct RsaBlobView {
  DWORD bits = 0;
  ByteView public_exponent;
  ByteView modulus;
  ByteView prime1;
  ByteView prime2;
  ByteView exponent1;    // d mod (p-1)
  ByteView exponent2;    // d mod (q-1)
  ByteView coefficient;  // q^-1 mod p
  ByteView private_exponent;
};

// False when the blob is not a well-formed full private RSA blob.
[[nodiscard]] bool parse_rsa_full_private_blob(const std::uint8_t* blob, std::size_t size, RsaBlobView& view) noexcept;

// Bytes of the modulus, i.e. of every ciphertext.
[[nodiscard]] inline std::size_t modulus_bytes(const RsaBlobView& view) noexcept {
  return (static_cast<std::size_t>(view.bits) + 7) / 8;
}

}  // namespace zolmen::ncrypt_standin
