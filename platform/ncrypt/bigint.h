#pragma once
// Just enough multi-precision arithmetic for RSA: fixed-width numbers of
// 32-bit limbs (least significant first), Montgomery multiplication and
// fixed-window exponentiation. Limb products are formed in 64 bits, so it
// needs no compiler-specific wide types. Work on secret values (primes,
// private exponents, plaintexts) runs without data-dependent branches or
// table indices.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zolmen::ncrypt_standin {

using Limb = std::uint32_t;

// A number's limbs; wiped before the memory is released.
class Limbs {
 public:
  Limbs() = default;
  explicit Limbs(std::size_t count) : limbs_(count, 0) {}
  Limbs(const Limbs&) = delete;
  Limbs& operator=(const Limbs&) = delete;
  Limbs(Limbs&& other) noexcept : limbs_(std::move(other.limbs_)) { other.limbs_.clear(); }
  Limbs& operator=(Limbs&& other) noexcept;
  ~Limbs() { wipe(); }

  [[nodiscard]] Limb* data() noexcept { return limbs_.data(); }
  [[nodiscard]] const Limb* data() const noexcept { return limbs_.data(); }
  [[nodiscard]] std::size_t size() const noexcept { return limbs_.size(); }
  Limb& operator[](std::size_t i) noexcept { return limbs_[i]; }
  const Limb& operator[](std::size_t i) const noexcept { return limbs_[i]; }

 private:
  void wipe() noexcept;
  std::vector<Limb> limbs_;
};

// Reads a big-endian number into `count` limbs; false when it does not fit.
[[nodiscard]] bool limbs_from_bytes(const std::uint8_t* bytes, std::size_t size, std::size_t count, Limbs& out);

// Writes `in` big-endian into exactly `size` bytes; false when it does not fit.
[[nodiscard]] bool limbs_to_bytes(const Limbs& in, std::uint8_t* bytes, std::size_t size) noexcept;

// Limbs needed for a number of `bytes` bytes.
[[nodiscard]] inline std::size_t limbs_for_bytes(std::size_t bytes) noexcept { return (bytes + 3) / 4; }

// a < b for numbers of equal width, without branching on their values.
[[nodiscard]] bool less_than(const Limb* a, const Limb* b, std::size_t count) noexcept;

// out = a * b; out has a_count + b_count limbs.
void multiply(const Limb* a, std::size_t a_count, const Limb* b, std::size_t b_count, Limb* out) noexcept;

// a += b over `count` limbs (b shorter or equal, zero-extended); returns the carry.
Limb add_in_place(Limb* a, std::size_t count, const Limb* b, std::size_t b_count) noexcept;

// Arithmetic modulo one odd number.
class Montgomery {
 public:
  // False unless `modulus` is odd and greater than one.
  [[nodiscard]] bool init(const Limbs& modulus);

  [[nodiscard]] std::size_t width() const noexcept { return n_.size(); }

  // out = x mod n for any width of x; out gets width() limbs.
  void reduce(const Limb* x, std::size_t x_count, Limbs& out) const;

  // out = base^exponent mod n; base has width() limbs and is below n; the
  // exponent is big-endian. Takes the same steps for every exponent value of
  // the same byte length.
  [[nodiscard]] bool power(const Limbs& base, const std::uint8_t* exponent, std::size_t exponent_size,
                           Limbs& out) const;

  // out = a * b mod n for a, b below n (plain, not Montgomery form).
  [[nodiscard]] bool multiply_mod(const Limbs& a, const Limbs& b, Limbs& out) const;

 private:
  // out = a * b / R mod n, all of width() limbs and below n.
  void mont_mul(const Limb* a, const Limb* b, Limb* out, Limb* scratch) const noexcept;
  // x = (2x + bit) mod n, with x below n.
  void double_add_bit(Limb* x, Limb bit, Limb* scratch) const noexcept;

  Limbs n_;
  Limb n0_inverse_ = 0;  // -n^-1 mod 2^32
  Limbs r_;              // R mod n, R = 2^(32 * width)
  Limbs r2_;             // R^2 mod n
};

}  // namespace zolmen::ncrypt_standin
