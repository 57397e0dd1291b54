// The form of a receipt signature. Mode 0 takes the 64 signature bytes as
// they are (any length); mode 1 builds r and s from the input and checks
// the pairing of the two forms: for 0 < s < n, n - s is the other form and
// exactly one of the two is low, n being odd.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "signature_form.h"

using namespace zolmen::readiness;

namespace {

// Big-endian values of equal length order as their bytes do.
int CompareBytes(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, kScalarSize); }

bool IsZero(const std::uint8_t* value) {
  static const std::uint8_t kZero[kScalarSize] = {};
  return std::memcmp(value, kZero, kScalarSize) == 0;
}

// The form the header describes, checked independently.
bool ExpectedLow(const std::vector<std::uint8_t>& signature) {
  if (signature.size() != kSignatureSize) return false;
  const std::uint8_t* r = signature.data();
  const std::uint8_t* s = r + kScalarSize;
  return !IsZero(r) && !IsZero(s) && CompareBytes(r, kP256Order.data()) < 0 &&
         CompareBytes(s, kP256HalfOrder.data()) <= 0;
}

// a + b as 33 bytes (a carry byte first).
std::array<std::uint8_t, kScalarSize + 1> Sum(const std::uint8_t* a, const std::uint8_t* b) {
  std::array<std::uint8_t, kScalarSize + 1> sum{};
  unsigned carry = 0;
  for (std::size_t i = kScalarSize; i-- > 0;) {
    const unsigned value = static_cast<unsigned>(a[i]) + b[i] + carry;
    sum[i + 1] = static_cast<std::uint8_t>(value & 0xff);
    carry = value >> 8;
  }
  sum[0] = static_cast<std::uint8_t>(carry);
  return sum;
}

void CheckOtherForm(const std::vector<std::uint8_t>& signature) {
  const std::uint8_t* r = signature.data();
  const std::uint8_t* s = r + kScalarSize;
  if (IsZero(s) || CompareBytes(s, kP256Order.data()) >= 0) return;  // OrderMinus wants 0 < s < n

  const Scalar other = OrderMinus(s);
  FUZZ_CHECK(!IsZero(other.data()) && CompareBytes(other.data(), kP256Order.data()) < 0);
  const auto sum = Sum(s, other.data());
  FUZZ_CHECK(sum[0] == 0 && std::memcmp(sum.data() + 1, kP256Order.data(), kScalarSize) == 0);
  FUZZ_CHECK(OrderMinus(other.data()) == [&] {
    Scalar copy{};
    std::memcpy(copy.data(), s, kScalarSize);
    return copy;
  }());

  const bool s_low = CompareBytes(s, kP256HalfOrder.data()) <= 0;
  const bool other_low = CompareBytes(other.data(), kP256HalfOrder.data()) <= 0;
  FUZZ_CHECK(s_low != other_low);

  std::vector<std::uint8_t> flipped(signature.begin(), signature.begin() + kScalarSize);
  flipped.insert(flipped.end(), other.begin(), other.end());
  const bool r_usable = !IsZero(r) && CompareBytes(r, kP256Order.data()) < 0;
  FUZZ_CHECK(SignatureHasLowForm(signature) == (r_usable && s_low));
  FUZZ_CHECK(SignatureHasLowForm(flipped) == (r_usable && other_low));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The constant the low form is judged by is (n - 1) / 2: twice it, plus
  // one, is n.
  auto twice_half = Sum(kP256HalfOrder.data(), kP256HalfOrder.data());
  FUZZ_CHECK(twice_half[0] == 0 && twice_half[kScalarSize] == kP256Order[kScalarSize - 1] - 1);
  twice_half[kScalarSize] = kP256Order[kScalarSize - 1];
  FUZZ_CHECK(std::memcmp(twice_half.data() + 1, kP256Order.data(), kScalarSize) == 0);

  zolmen::fuzz::InputReader input(data, size);
  const std::uint8_t mode = input.Byte();
  std::vector<std::uint8_t> signature;
  if ((mode & 1) == 0) {
    signature = input.Rest();
  } else {
    // r and s near the edges: the input's bytes, optionally laid over n or
    // n/2 from a chosen position on, so the boundaries are reached.
    signature = input.Bytes(kSignatureSize);
    signature.resize(kSignatureSize, 0);
    for (int half = 0; half < 2; ++half) {
      const std::uint8_t shape = input.Byte();
      const Scalar& base = (shape & 0x80) != 0 ? kP256HalfOrder : kP256Order;
      const std::size_t keep = (shape & 0x3f) % (kScalarSize + 1);  // bytes of base kept at the front
      if ((shape & 0x40) != 0) {
        std::memcpy(signature.data() + half * kScalarSize, base.data(), keep);
      }
    }
  }

  const bool low = SignatureHasLowForm(signature);
  FUZZ_CHECK(low == ExpectedLow(signature));
  if (low) FUZZ_CHECK(signature.size() == kSignatureSize);
  if (signature.size() == kSignatureSize) CheckOtherForm(signature);
  return 0;
}
