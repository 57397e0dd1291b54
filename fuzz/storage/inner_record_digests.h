#pragma once
// Gives fuzz input that looks like an inner record correct payload digests
// where its own length fields put them, so the checks behind the digests
// are explored instead of stopping at a hash no mutation can forge.
#include <cstdint>
#include <cstring>
#include <vector>

#include "byte_order.h"
#include "fuzz_check.h"
#include "sha256.h"

namespace zolmen::fuzz {

// Offset of the state payload's length field in an inner record.
inline constexpr std::size_t kInnerStateLengthOffset = 132;

inline void FixInnerDigests(std::vector<std::uint8_t>& record) {
  using namespace zolmen::matrix_rust_platform;
  if (record.size() < kInnerStateLengthOffset + 4) return;
  const std::size_t ls = load_u32_le(record.data() + kInnerStateLengthOffset);
  const std::size_t cache_length_at = kInnerStateLengthOffset + 4 + ls;
  if (ls > record.size() || cache_length_at + 4 > record.size()) return;
  const std::size_t lc = load_u32_le(record.data() + cache_length_at);
  const std::size_t digests_at = cache_length_at + 4 + lc;
  if (lc > record.size() || digests_at + 64 > record.size()) return;
  Digest digest{};
  FUZZ_CHECK(sha256(record.data() + kInnerStateLengthOffset + 4, ls, digest));
  std::memcpy(record.data() + digests_at, digest.data(), digest.size());
  FUZZ_CHECK(sha256(record.data() + cache_length_at + 4, lc, digest));
  std::memcpy(record.data() + digests_at + 32, digest.data(), digest.size());
}

}  // namespace zolmen::fuzz
