/*
 * Computes raw RSA on a parsed full private blob with the limb arithmetic of bigint.h. Both
 * operations read the input through load_input, which demands exactly the modulus length and a
 * value below n. The private one works modulo p and q separately, recombines the halves, reduces
 * modulo n and re-encrypts the result, giving NTE_BAD_KEY unless that matches the input. The
 * exported wrappers turn allocation failures into NTE_NO_MEMORY and any other exception into
 * NTE_INTERNAL_ERROR.
 */
#include "rsa.h"

#include <new>

#include "bigint.h"

namespace zolmen::ncrypt_standin {
namespace {

bool load(ByteView bytes, std::size_t count, Limbs& out) {
  return limbs_from_bytes(bytes.data, bytes.size, count, out);
}

// Reads the input as a number of the modulus' width and checks it is below n.
SECURITY_STATUS load_input(const RsaBlobView& key, const std::uint8_t* in, std::size_t size, Limbs& n, Limbs& value) {
  const std::size_t k = modulus_bytes(key);
  // The length must be exactly k: with a 2048-bit key k is 256, so a 255-byte input is refused
  // even when its value is small.
  if (in == nullptr || size != k) return NTE_BAD_DATA;
  const std::size_t width = limbs_for_bytes(k);
  if (!load(key.modulus, width, n) || !limbs_from_bytes(in, size, width, value)) return NTE_BAD_KEY;
  // An input of n or more is NTE_BAD_DATA, not NTE_BAD_KEY.
  if (!less_than(value.data(), n.data(), width)) return NTE_BAD_DATA;
  return ERROR_SUCCESS;
}

SECURITY_STATUS public_operation(const RsaBlobView& key, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  Limbs n;
  Limbs m;
  if (const SECURITY_STATUS s = load_input(key, in, size, n, m); s != ERROR_SUCCESS) return s;
  Montgomery mod_n;
  if (!mod_n.init(n)) return NTE_BAD_KEY;
  Limbs c;
  if (!mod_n.power(m, key.public_exponent.data, key.public_exponent.size, c)) return NTE_BAD_KEY;
  return limbs_to_bytes(c, out, size) ? ERROR_SUCCESS : NTE_BAD_KEY;
}

SECURITY_STATUS private_operation(const RsaBlobView& key, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
  Limbs n;
  Limbs c;
  if (const SECURITY_STATUS s = load_input(key, in, size, n, c); s != ERROR_SUCCESS) return s;

  const std::size_t p_width = limbs_for_bytes(key.prime1.size);
  const std::size_t q_width = limbs_for_bytes(key.prime2.size);
  Limbs p;
  Limbs q;
  Limbs q_inverse_raw;
  if (!load(key.prime1, p_width, p) || !load(key.prime2, q_width, q) ||
      !load(key.coefficient, p_width, q_inverse_raw)) {
    return NTE_BAD_KEY;
  }
  Montgomery mod_p;
  Montgomery mod_q;
  if (!mod_p.init(p) || !mod_q.init(q)) return NTE_BAD_KEY;

  // m1 = c^dP mod p, m2 = c^dQ mod q.
  Limbs c_p;
  Limbs c_q;
  // c has n's width, so it is brought below each prime before exponentiation.
  mod_p.reduce(c.data(), c.size(), c_p);
  mod_q.reduce(c.data(), c.size(), c_q);
  Limbs m1;
  Limbs m2;
  if (!mod_p.power(c_p, key.exponent1.data, key.exponent1.size, m1) ||
      !mod_q.power(c_q, key.exponent2.data, key.exponent2.size, m2)) {
    return NTE_BAD_KEY;
  }

  // h = qInv * (m1 - m2) mod p, with the subtraction wrapped into [0, p).
  Limbs m2_p;
  mod_p.reduce(m2.data(), m2.size(), m2_p);
  Limbs difference(p_width);
  Limb borrow = 0;
  for (std::size_t i = 0; i < p_width; ++i) {
    // The 64-bit difference wraps on underflow, so bit 32 is the borrow: limbs 5 minus 7 give low
    // word 0xFFFFFFFE and borrow 1.
    const std::uint64_t d = static_cast<std::uint64_t>(m1[i]) - m2_p[i] - borrow;
    difference[i] = static_cast<Limb>(d);
    borrow = static_cast<Limb>(d >> 32) & 1u;
  }
  // All ones after a final borrow, else zero, so p is added back only when m1 is below m2, without
  // a branch: m1 3, m2 5, p 7 wraps to -2, then adding 7 gives 5 and the carry out is dropped.
  const Limb add_p = 0u - borrow;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < p_width; ++i) {
    const std::uint64_t s = static_cast<std::uint64_t>(difference[i]) + (p[i] & add_p) + carry;
    difference[i] = static_cast<Limb>(s);
    carry = s >> 32;
  }
  Limbs q_inverse;
  mod_p.reduce(q_inverse_raw.data(), q_inverse_raw.size(), q_inverse);
  Limbs h;
  if (!mod_p.multiply_mod(difference, q_inverse, h)) return NTE_BAD_KEY;

  // m = m2 + h * q, which is below n for a sound key.
  Limbs product(p_width + q_width + 1);
  multiply(h.data(), p_width, q.data(), q_width, product.data());
  (void)add_in_place(product.data(), product.size(), m2.data(), m2.size());
  Montgomery mod_n;
  if (!mod_n.init(n)) return NTE_BAD_KEY;
  Limbs m;
  mod_n.reduce(product.data(), product.size(), m);

  // Re-encrypting must give the input back; otherwise the key's parts do not
  // belong together and the result would be garbage.
  Limbs check;
  if (!mod_n.power(m, key.public_exponent.data, key.public_exponent.size, check)) return NTE_BAD_KEY;
  Limb mismatch = 0;
  // Every limb is compared before deciding, with no early exit.
  for (std::size_t i = 0; i < c.size(); ++i) mismatch |= check[i] ^ c[i];
  if (mismatch != 0) return NTE_BAD_KEY;

  return limbs_to_bytes(m, out, size) ? ERROR_SUCCESS : NTE_BAD_KEY;
}

}  // namespace

SECURITY_STATUS rsa_public_operation(const RsaBlobView& key, const std::uint8_t* in, std::size_t size,
                                     std::uint8_t* out) noexcept {
  try {
    return public_operation(key, in, size, out);
  } catch (const std::bad_alloc&) {
    return NTE_NO_MEMORY;
  } catch (...) {
    return NTE_INTERNAL_ERROR;
  }
}

SECURITY_STATUS rsa_private_operation(const RsaBlobView& key, const std::uint8_t* in, std::size_t size,
                                      std::uint8_t* out) noexcept {
  try {
    return private_operation(key, in, size, out);
  } catch (const std::bad_alloc&) {
    return NTE_NO_MEMORY;
  } catch (...) {
    return NTE_INTERNAL_ERROR;
  }
}

}  // namespace zolmen::ncrypt_standin
