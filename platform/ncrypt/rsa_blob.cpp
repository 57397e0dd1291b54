#include "rsa_blob.h"

#include <cstring>

namespace zolmen::ncrypt_standin {
namespace {

// Index of the first non-zero byte's highest set bit, counted from the
// number's least significant end; 0 for zero.
std::size_t bit_length(ByteView v) noexcept {
  for (std::size_t i = 0; i < v.size; ++i) {
    if (v.data[i] != 0) {
      std::size_t bits = (v.size - i - 1) * 8;
      for (std::uint8_t b = v.data[i]; b != 0; b >>= 1) ++bits;
      return bits;
    }
  }
  return 0;
}

}  // namespace

bool parse_rsa_full_private_blob(const std::uint8_t* blob, std::size_t size, RsaBlobView& view) noexcept {
  BCRYPT_RSAKEY_BLOB header{};
  if (blob == nullptr || size < sizeof(header)) return false;
  std::memcpy(&header, blob, sizeof(header));
  if (header.Magic != BCRYPT_RSAFULLPRIVATE_MAGIC) return false;
  if (header.BitLength < 512 || header.BitLength > 16384) return false;
  if (header.cbPublicExp == 0 || header.cbPublicExp > 8) return false;
  if (header.cbModulus != (header.BitLength + 7) / 8) return false;
  if (header.cbPrime1 == 0 || header.cbPrime2 == 0 || header.cbPrime1 > header.cbModulus ||
      header.cbPrime2 > header.cbModulus) {
    return false;
  }
  // Sizes are bounded above, so this sum cannot overflow.
  const std::size_t expected = sizeof(header) + header.cbPublicExp + header.cbModulus * 2 +
                               static_cast<std::size_t>(header.cbPrime1) * 3 +
                               static_cast<std::size_t>(header.cbPrime2) * 2;
  if (size != expected) return false;

  const std::uint8_t* at = blob + sizeof(header);
  auto take = [&at](std::size_t n) {
    const ByteView v{at, n};
    at += n;
    return v;
  };
  view.bits = header.BitLength;
  view.public_exponent = take(header.cbPublicExp);
  view.modulus = take(header.cbModulus);
  view.prime1 = take(header.cbPrime1);
  view.prime2 = take(header.cbPrime2);
  view.exponent1 = take(header.cbPrime1);
  view.exponent2 = take(header.cbPrime2);
  view.coefficient = take(header.cbPrime1);
  view.private_exponent = take(header.cbModulus);

  // The arithmetic relies on an odd modulus of exactly the stated length and
  // odd primes; anything else is a damaged blob.
  if (bit_length(view.modulus) != header.BitLength) return false;
  if ((view.modulus.data[view.modulus.size - 1] & 1u) == 0) return false;
  if ((view.prime1.data[view.prime1.size - 1] & 1u) == 0) return false;
  if ((view.prime2.data[view.prime2.size - 1] & 1u) == 0) return false;
  if (bit_length(view.public_exponent) < 2) return false;
  if ((view.public_exponent.data[view.public_exponent.size - 1] & 1u) == 0) return false;
  return true;
}

}  // namespace zolmen::ncrypt_standin
