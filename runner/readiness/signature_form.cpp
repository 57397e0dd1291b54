/*
 * Checks the ranges of r and s in a raw 64-byte P-256 signature by big-endian byte comparison, and
 * computes n - s.
 */
#include "signature_form.h"

namespace zolmen::readiness {
namespace {

bool IsZero(const std::uint8_t* value) noexcept {
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < kScalarSize; ++i) any |= value[i];
  return any == 0;
}

// Big-endian comparison: negative, zero or positive as a is below, equal to
// or above b.
int Compare(const std::uint8_t* a, const Scalar& b) noexcept {
  for (std::size_t i = 0; i < kScalarSize; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace

bool SignatureHasLowForm(const std::vector<std::uint8_t>& signature) noexcept {
  if (signature.size() != kSignatureSize) return false;
  const std::uint8_t* r = signature.data();
  const std::uint8_t* s = r + kScalarSize;
  if (IsZero(r) || IsZero(s)) return false;
  // r must be strictly below n, while s may equal (n - 1) / 2.
  return Compare(r, kP256Order) < 0 && Compare(s, kP256HalfOrder) <= 0;
}

Scalar OrderMinus(const std::uint8_t* s) noexcept {
  Scalar difference{};
  int borrow = 0;
  // Subtracts from the last, least significant byte back to the first. For example, n's last byte
  // 0x51 minus 0x52 gives -1, so that byte becomes 0xFF and 1 is borrowed from the next byte.
  for (std::size_t i = kScalarSize; i-- > 0;) {
    int value = static_cast<int>(kP256Order[i]) - static_cast<int>(s[i]) - borrow;
    borrow = value < 0 ? 1 : 0;
    difference[i] = static_cast<std::uint8_t>(value + (borrow << 8));
  }
  return difference;
}

}  // namespace zolmen::readiness
