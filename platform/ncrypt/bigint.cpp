/*
 * Implements the limb helpers and Montgomery arithmetic for numbers held as little-endian vectors
 * of 32-bit limbs. Montgomery::init precomputes -n^-1 mod 2^32, R mod n and R^2 mod n by repeated
 * modular doubling. power, multiply_mod and reduce all build on mont_mul or double_add_bit, and
 * both of those end with a masked conditional subtraction instead of a branch. init must succeed
 * before the other Montgomery methods are used, because they take their width from the stored
 * modulus.
 */
#include "bigint.h"

#include <windows.h>

namespace zolmen::ncrypt_standin {
namespace {

using Wide = std::uint64_t;

// All ones when a == b, else zero.
Limb equal_mask(Limb a, Limb b) noexcept {
  const Limb x = a ^ b;
  // For a nonzero x, x | -x has bit 31 set, so the shift gives 1 and subtracting 1 gives 0; for x
  // == 0 the result is 0 - 1, which is all ones.
  return ((x | (0u - x)) >> 31) - 1u;
}

}  // namespace

Limbs& Limbs::operator=(Limbs&& other) noexcept {
  if (this != &other) {
    // The old limbs are zeroed before they are replaced, and other is cleared so its destructor
    // has nothing left to wipe.
    wipe();
    limbs_ = std::move(other.limbs_);
    other.limbs_.clear();
  }
  return *this;
}

void Limbs::wipe() noexcept {
  if (!limbs_.empty()) SecureZeroMemory(limbs_.data(), limbs_.size() * sizeof(Limb));
  limbs_.clear();
}

bool limbs_from_bytes(const std::uint8_t* bytes, std::size_t size, std::size_t count, Limbs& out) {
  Limbs result(count);
  for (std::size_t i = 0; i < size; ++i) {
    // Bytes are read from the last, least significant one: for 01 02 03 04 05 with count 2, limb 0
    // becomes 0x02030405 and limb 1 becomes 0x01.
    const std::uint8_t b = bytes[size - 1 - i];
    // Bytes beyond count limbs must be zero, so leading zero padding is accepted; with count 1,
    // the same input fails on its 01 byte and out is left untouched.
    if (i / 4 >= count) {
      if (b != 0) return false;
      continue;
    }
    result[i / 4] |= static_cast<Limb>(b) << (8 * (i % 4));
  }
  out = std::move(result);
  return true;
}

bool limbs_to_bytes(const Limbs& in, std::uint8_t* bytes, std::size_t size) noexcept {
  // Every byte above size is checked before anything is written, so bytes stays unchanged when the
  // value does not fit; positions past the last limb are later filled with zeros.
  for (std::size_t i = size; i < in.size() * 4; ++i) {
    if (((in[i / 4] >> (8 * (i % 4))) & 0xFFu) != 0) return false;
  }
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t limb = i / 4;
    bytes[size - 1 - i] = limb < in.size() ? static_cast<std::uint8_t>(in[limb] >> (8 * (i % 4))) : 0;
  }
  return true;
}

bool less_than(const Limb* a, const Limb* b, std::size_t count) noexcept {
  Limb borrow = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Wide d = static_cast<Wide>(a[i]) - b[i] - borrow;
    // A negative difference wraps in 64 bits and sets bit 32, which becomes the borrow for the
    // next limb; a final borrow means a < b.
    borrow = static_cast<Limb>(d >> 32) & 1u;
  }
  return borrow != 0;
}

void multiply(const Limb* a, std::size_t a_count, const Limb* b, std::size_t b_count, Limb* out) noexcept {
  for (std::size_t i = 0; i < a_count + b_count; ++i) out[i] = 0;
  for (std::size_t i = 0; i < a_count; ++i) {
    Wide carry = 0;
    for (std::size_t j = 0; j < b_count; ++j) {
      const Wide s = static_cast<Wide>(a[i]) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<Limb>(s);
      carry = s >> 32;
    }
    // out[i + b_count] is still zero here, because row i - 1 reached only out[i + b_count - 1];
    // each product plus two limbs is at most 2^64 - 1, so s cannot overflow.
    out[i + b_count] = static_cast<Limb>(carry);
  }
}

Limb add_in_place(Limb* a, std::size_t count, const Limb* b, std::size_t b_count) noexcept {
  Wide carry = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Wide s = static_cast<Wide>(a[i]) + (i < b_count ? b[i] : 0u) + carry;
    a[i] = static_cast<Limb>(s);
    carry = s >> 32;
  }
  return static_cast<Limb>(carry);
}

bool Montgomery::init(const Limbs& modulus) {
  const std::size_t width = modulus.size();
  if (width == 0 || (modulus[0] & 1u) == 0) return false;
  bool above_one = modulus[0] > 1;
  for (std::size_t i = 1; i < width; ++i) above_one = above_one || modulus[i] != 0;
  if (!above_one) return false;

  n_ = Limbs(width);
  for (std::size_t i = 0; i < width; ++i) n_[i] = modulus[i];
  // Newton's iteration doubles the correct low bits each round; an odd n is
  // its own inverse modulo 8, so five rounds reach 32 bits.
  Limb inverse = n_[0];
  for (int round = 0; round < 5; ++round) inverse *= 2u - n_[0] * inverse;
  n0_inverse_ = 0u - inverse;

  // Starting from 1, which is below n, 32 * width doublings give R mod n; the same number of
  // doublings again gives R^2 mod n.
  Limbs x(width);
  Limbs scratch(width);
  x[0] = 1;
  for (std::size_t i = 0; i < 32 * width; ++i) double_add_bit(x.data(), 0, scratch.data());
  r_ = Limbs(width);
  for (std::size_t i = 0; i < width; ++i) r_[i] = x[i];
  for (std::size_t i = 0; i < 32 * width; ++i) double_add_bit(x.data(), 0, scratch.data());
  r2_ = std::move(x);
  return true;
}

void Montgomery::double_add_bit(Limb* x, Limb bit, Limb* scratch) const noexcept {
  const std::size_t width = n_.size();
  Limb carry = bit;
  for (std::size_t j = 0; j < width; ++j) {
    const Limb v = x[j];
    scratch[j] = (v << 1) | carry;
    carry = v >> 31;
  }
  // 2x + bit < 2n: subtract n once unless the doubled value is already below it.
  Limb borrow = 0;
  for (std::size_t j = 0; j < width; ++j) {
    const Wide d = static_cast<Wide>(scratch[j]) - n_[j] - borrow;
    x[j] = static_cast<Limb>(d);
    borrow = static_cast<Limb>(d >> 32) & 1u;
  }
  // Keeps the doubled value only when no bit was shifted out of the top and subtracting n
  // borrowed; a set carry means the true value exceeded R, so the subtraction is kept. The choice
  // is made with a mask, not a branch.
  const Limb keep_doubled = 0u - ((~carry & borrow) & 1u);
  for (std::size_t j = 0; j < width; ++j) x[j] = (scratch[j] & keep_doubled) | (x[j] & ~keep_doubled);
}

void Montgomery::mont_mul(const Limb* a, const Limb* b, Limb* out, Limb* t) const noexcept {
  const std::size_t width = n_.size();
  for (std::size_t j = 0; j < width + 2; ++j) t[j] = 0;
  // Each round adds a * b[i] into t, then adds m * n with m chosen so that the low limb becomes
  // zero, then shifts t down one limb; after width rounds t = a * b / R and is below 2n.
  for (std::size_t i = 0; i < width; ++i) {
    Wide carry = 0;
    for (std::size_t j = 0; j < width; ++j) {
      const Wide s = static_cast<Wide>(a[j]) * b[i] + t[j] + carry;
      t[j] = static_cast<Limb>(s);
      carry = s >> 32;
    }
    Wide s = static_cast<Wide>(t[width]) + carry;
    t[width] = static_cast<Limb>(s);
    t[width + 1] = static_cast<Limb>(s >> 32);

    const Limb m = t[0] * n0_inverse_;
    s = static_cast<Wide>(m) * n_[0] + t[0];
    carry = s >> 32;
    for (std::size_t j = 1; j < width; ++j) {
      s = static_cast<Wide>(m) * n_[j] + t[j] + carry;
      t[j - 1] = static_cast<Limb>(s);
      carry = s >> 32;
    }
    s = static_cast<Wide>(t[width]) + carry;
    t[width - 1] = static_cast<Limb>(s);
    t[width] = t[width + 1] + static_cast<Limb>(s >> 32);
  }
  // t < 2n: subtract n unless t is already below it.
  Limb borrow = 0;
  for (std::size_t j = 0; j < width; ++j) {
    const Wide d = static_cast<Wide>(t[j]) - n_[j] - borrow;
    out[j] = static_cast<Limb>(d);
    borrow = static_cast<Limb>(d >> 32) & 1u;
  }
  // t[width] holds the top carry. out is written only here, after a and b were last read, which is
  // what lets power pass one buffer as a, b and out.
  const Limb keep = 0u - ((~t[width] & borrow) & 1u);
  for (std::size_t j = 0; j < width; ++j) out[j] = (t[j] & keep) | (out[j] & ~keep);
}

void Montgomery::reduce(const Limb* x, std::size_t x_count, Limbs& out) const {
  const std::size_t width = n_.size();
  Limbs result(width);
  Limbs scratch(width);
  // One modular doubling per input bit: slow but simple, and it runs only a
  // few times per private operation.
  for (std::size_t i = x_count; i-- > 0;) {
    // Horner's rule on the bits, most significant first: x = 5 (binary 101) with n = 3 gives 1,
    // then 2, then 5 mod 3 = 2.
    for (int bit = 31; bit >= 0; --bit) double_add_bit(result.data(), (x[i] >> bit) & 1u, scratch.data());
  }
  out = std::move(result);
}

bool Montgomery::power(const Limbs& base, const std::uint8_t* exponent, std::size_t exponent_size, Limbs& out) const {
  const std::size_t width = n_.size();
  if (base.size() != width || !less_than(base.data(), n_.data(), width)) return false;
  Limbs table(16 * width);
  Limbs scratch(width + 2);
  Limbs acc(width);
  Limbs selected(width);
  Limbs one(width);
  one[0] = 1;

  // table[k] holds base^k in Montgomery form, base^k * R mod n: entry 0 is R, entry 1 is base *
  // R^2 / R, and each further entry multiplies the previous one by entry 1.
  for (std::size_t j = 0; j < width; ++j) table[j] = r_[j];
  mont_mul(base.data(), r2_.data(), table.data() + width, scratch.data());
  for (std::size_t k = 2; k < 16; ++k) {
    mont_mul(table.data() + (k - 1) * width, table.data() + width, table.data() + k * width, scratch.data());
  }
  for (std::size_t j = 0; j < width; ++j) acc[j] = r_[j];

  for (std::size_t i = 0; i < exponent_size; ++i) {
    for (int shift = 4; shift >= 0; shift -= 4) {
      const Limb window = (exponent[i] >> shift) & 0xFu;
      // Four squarings raise acc to the 16th power, then the window's entry is multiplied in:
      // exponent byte 0x23 gives base^2 after the high nibble and base^(2*16+3) = base^35 after
      // the low one.
      for (int square = 0; square < 4; ++square) mont_mul(acc.data(), acc.data(), acc.data(), scratch.data());
      // Read every table entry so the memory access pattern does not depend
      // on the exponent.
      for (std::size_t j = 0; j < width; ++j) selected[j] = 0;
      for (Limb k = 0; k < 16; ++k) {
        const Limb mask = equal_mask(k, window);
        const Limb* entry = table.data() + k * width;
        for (std::size_t j = 0; j < width; ++j) selected[j] |= entry[j] & mask;
      }
      mont_mul(acc.data(), selected.data(), acc.data(), scratch.data());
    }
  }
  Limbs result(width);
  // Multiplying by a plain 1 divides by R and leaves Montgomery form; an empty exponent leaves acc
  // at R and so gives 1.
  mont_mul(acc.data(), one.data(), result.data(), scratch.data());
  out = std::move(result);
  return true;
}

bool Montgomery::multiply_mod(const Limbs& a, const Limbs& b, Limbs& out) const {
  const std::size_t width = n_.size();
  if (a.size() != width || b.size() != width) return false;
  if (!less_than(a.data(), n_.data(), width) || !less_than(b.data(), n_.data(), width)) return false;
  Limbs scratch(width + 2);
  Limbs reduced(width);
  // mont_mul gives a * b / R; multiplying that by R^2 and dividing by R once more restores a * b
  // mod n.
  mont_mul(a.data(), b.data(), reduced.data(), scratch.data());
  Limbs result(width);
  mont_mul(reduced.data(), r2_.data(), result.data(), scratch.data());
  out = std::move(result);
  return true;
}

}  // namespace zolmen::ncrypt_standin
