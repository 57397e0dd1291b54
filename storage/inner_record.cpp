/*
 * Serialises and parses the inner record: magic, version, store id, three 64-bit counters, two
 * 32-byte secrets, a length-prefixed state payload, a length-prefixed cache payload, and the
 * SHA-256 digests of both payloads. is_sealable and the parser apply the same counter and payload
 * rules. The parser checks fields in order and reports the first failure as an InnerCheck.
 */
#include "inner_record.h"

#include <cstring>

#include "byte_order.h"
#include "sha256.h"

namespace zolmen::matrix_rust_platform {
namespace {

constexpr char kMagic[8] = {'Z', 'L', 'M', 'M', 'R', 'C', '0', '3'};
constexpr std::uint32_t kVersion = 3;
// Magic 0 to 7, version 8, store id 12 to 43, counters at 44, 52 and 60, and secrets at 68 and 100
// put the state length at 132.
constexpr std::size_t kStateLengthOffset = 132;
constexpr std::uint8_t kLineFeed = 10;

[[nodiscard]] bool is_empty_or_line(const std::uint8_t* data, std::size_t size) noexcept {
  return size == 0 || data[size - 1] == kLineFeed;
}

[[nodiscard]] bool digest_matches(const std::uint8_t* data, std::size_t size, const std::uint8_t* expected) noexcept {
  Digest actual{};
  if (!sha256(data, size, actual)) return false;
  // Not secret (the digests sit next to the payloads), so a plain compare will do.
  return std::memcmp(actual.data(), expected, actual.size()) == 0;
}

}  // namespace

bool is_sealable(const SealedState& state) noexcept {
  return state.first_secret.size() == kSecretSize && state.second_secret.size() == kSecretSize &&
         state.state_payload.size() <= kMaxStatePayload &&
         is_empty_or_line(state.state_payload.data(), state.state_payload.size()) &&
         state.cache_payload.size() <= kMaxCachePayload && state.generation > 0 && state.origin_epoch != 0 &&
         state.binding_epoch >= 0 && state.binding_epoch >= state.origin_epoch;
}

bool serialise_inner_record(const SealedState& state, const StoreIdBytes& store_id, SecureBytes& out) {
  Wipe(out);
  if (!is_sealable(state)) return false;
  Digest state_digest{};
  Digest cache_digest{};
  if (!sha256(state.state_payload.data(), state.state_payload.size(), state_digest) ||
      !sha256(state.cache_payload.data(), state.cache_payload.size(), cache_digest)) {
    return false;
  }

  const std::size_t ls = state.state_payload.size();
  const std::size_t lc = state.cache_payload.size();
  // kInnerFixedSize 204 is 132 plus two 4-byte lengths plus two 32-byte digests; a 10-byte state
  // payload with an empty cache gives 214 bytes.
  out.resize(kInnerFixedSize + ls + lc);
  std::uint8_t* p = out.data();
  std::memcpy(p, kMagic, sizeof kMagic);
  store_u32_le(p + 8, kVersion);
  std::memcpy(p + 12, store_id.data(), store_id.size());
  store_u64_le(p + 44, static_cast<std::uint64_t>(state.generation));
  store_u64_le(p + 52, static_cast<std::uint64_t>(state.origin_epoch));
  store_u64_le(p + 60, static_cast<std::uint64_t>(state.binding_epoch));
  std::memcpy(p + 68, state.first_secret.data(), kSecretSize);
  std::memcpy(p + 100, state.second_secret.data(), kSecretSize);
  store_u32_le(p + kStateLengthOffset, static_cast<std::uint32_t>(ls));
  p += kStateLengthOffset + 4;
  if (ls != 0) std::memcpy(p, state.state_payload.data(), ls);
  p += ls;
  store_u32_le(p, static_cast<std::uint32_t>(lc));
  p += 4;
  if (lc != 0) std::memcpy(p, state.cache_payload.data(), lc);
  p += lc;
  std::memcpy(p, state_digest.data(), state_digest.size());
  std::memcpy(p + 32, cache_digest.data(), cache_digest.size());
  return true;
}

InnerCheck parse_inner_record(const std::uint8_t* data, std::size_t size, const StoreIdBytes& store_id,
                              SealedState& out) {
  // 136 bytes cover everything up to the state length; the later length checks prove the rest is
  // present before it is read.
  if (data == nullptr || size < kStateLengthOffset + 4) return InnerCheck::truncated;
  if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return InnerCheck::magic;
  if (load_u32_le(data + 8) != kVersion) return InnerCheck::version;
  if (std::memcmp(data + 12, store_id.data(), store_id.size()) != 0) return InnerCheck::store_id;

  const auto generation = static_cast<std::int64_t>(load_u64_le(data + 44));
  const auto origin_epoch = static_cast<std::int64_t>(load_u64_le(data + 52));
  const auto binding_epoch = static_cast<std::int64_t>(load_u64_le(data + 60));
  // This repeats is_sealable's counter rule, so an origin epoch may be negative as long as the
  // binding epoch is neither negative nor below it.
  if (generation <= 0 || origin_epoch == 0 || binding_epoch < 0 || binding_epoch < origin_epoch) {
    return InnerCheck::counters;
  }

  const std::uint8_t* first_secret = data + 68;
  const std::uint8_t* second_secret = data + 100;

  // After each length field the rest must hold the payload, what follows it and
  // both digests; the cache length must account for every remaining byte.
  std::size_t offset = kStateLengthOffset;
  const std::size_t ls = load_u32_le(data + offset);
  offset += 4;
  // size is at least 136 here, so size - offset cannot wrap; with ls 10, at least 78 bytes must
  // remain for the payload, the cache length and both digests.
  if (ls > kMaxStatePayload || size - offset < ls + 4 + 64) return InnerCheck::state_length;
  const std::uint8_t* state_payload = data + offset;
  // data[ls - 1] is read only when ls is above 0, and the check above keeps it in range.
  if (!is_empty_or_line(state_payload, ls)) return InnerCheck::state_terminator;
  offset += ls;

  const std::size_t lc = load_u32_le(data + offset);
  offset += 4;
  // The previous check leaves at least 64 bytes, so the subtraction cannot wrap; equality also
  // rejects trailing bytes, so with lc 5 exactly 69 bytes must remain.
  if (lc > kMaxCachePayload || size - offset != lc + 64) return InnerCheck::cache_length;
  const std::uint8_t* cache_payload = data + offset;
  offset += lc;

  // Digests are checked over the payloads in place, and the state is built locally and moved into
  // out only at the end, so out is untouched on every failure.
  if (!digest_matches(state_payload, ls, data + offset)) return InnerCheck::state_digest;
  if (!digest_matches(cache_payload, lc, data + offset + 32)) return InnerCheck::cache_digest;

  SealedState state;
  state.first_secret.assign(first_secret, first_secret + kSecretSize);
  state.second_secret.assign(second_secret, second_secret + kSecretSize);
  state.state_payload.assign(state_payload, state_payload + ls);
  state.cache_payload.assign(cache_payload, cache_payload + lc);
  state.generation = generation;
  state.origin_epoch = origin_epoch;
  state.binding_epoch = binding_epoch;
  out = std::move(state);
  return InnerCheck::ok;
}

}  // namespace zolmen::matrix_rust_platform
