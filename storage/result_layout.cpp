/*
 * Serialises a sealed state and its two directories into the caller's result bytes. check_state
 * rejects any field outside its limits, and both paths are converted to UTF-8. A 112-byte header
 * is followed by the state payload, the cache payload, the state directory and the cache
 * directory, in that order. The header holds the format, four u32 lengths and a zero u32 at 0..23,
 * then generation, origin and binding as u64 at 24..47, then the two 32-byte secrets at 48 and 80.
 */
#include "result_layout.h"

#include <cstring>
#include <limits>
#include <string>

#include "byte_order.h"
#include "path_text.h"
#include "record_types.h"
#include "storage_error.h"

namespace zolmen::matrix_rust_platform {
namespace {

constexpr std::uint32_t kResultFormat = 1;
constexpr std::size_t kMaxPath = 65536;
// The counters are signed; after the cast to unsigned, a negative value becomes huge, so one upper
// bound rejects both cases: a generation of -1 becomes 2^64-1 and fails generation <= kMaxCounter.
constexpr std::uint64_t kMaxCounter = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

void check_state(const SealedState& state) {
  const auto generation = static_cast<std::uint64_t>(state.generation);
  const auto origin = static_cast<std::uint64_t>(state.origin_epoch);
  const auto binding = static_cast<std::uint64_t>(state.binding_epoch);
  const bool valid = state.first_secret.size() == kSecretSize && state.second_secret.size() == kSecretSize &&
                     state.state_payload.size() <= kMaxStatePayload && state.cache_payload.size() <= kMaxCachePayload &&
                     generation >= 1 && generation <= kMaxCounter && origin != 0 && origin <= binding &&
                     binding <= kMaxCounter;
  if (!valid) fail(ErrorKind::integrity);
}

std::uint8_t* put_bytes(std::uint8_t* at, const void* bytes, std::size_t size) noexcept {
  // memcpy with a null source is undefined even for size 0, and an empty payload or string may
  // supply one, so empty sections are skipped.
  if (size != 0) std::memcpy(at, bytes, size);
  return at + size;
}

}  // namespace

void write_result(const SealedStateView& view, SecureBytes& out) {
  const SealedState& state = view.state;
  check_state(state);
  const std::string state_dir = path_utf8(view.state_dir);
  const std::string cache_dir = path_utf8(view.cache_dir);
  if (state_dir.size() > kMaxPath || cache_dir.size() > kMaxPath) fail(ErrorKind::integrity);

  const std::size_t total =
      kResultHeaderSize + state.state_payload.size() + state.cache_payload.size() + state_dir.size() + cache_dir.size();
  // Because out must be empty and the total must fit its capacity, resize never reallocates, and
  // the data pointer taken below stays where it was.
  if (!out.empty() || total > out.capacity()) fail(ErrorKind::integrity);
  out.resize(total);

  std::uint8_t* at = out.data();
  store_u32_le(at + 0, kResultFormat);
  store_u32_le(at + 4, static_cast<std::uint32_t>(state.state_payload.size()));
  store_u32_le(at + 8, static_cast<std::uint32_t>(state.cache_payload.size()));
  store_u32_le(at + 12, static_cast<std::uint32_t>(state_dir.size()));
  store_u32_le(at + 16, static_cast<std::uint32_t>(cache_dir.size()));
  // Reserved field, always written as zero.
  store_u32_le(at + 20, 0);
  store_u64_le(at + 24, static_cast<std::uint64_t>(state.generation));
  store_u64_le(at + 32, static_cast<std::uint64_t>(state.origin_epoch));
  store_u64_le(at + 40, static_cast<std::uint64_t>(state.binding_epoch));
  std::memcpy(at + 48, state.first_secret.data(), kSecretSize);
  std::memcpy(at + 80, state.second_secret.data(), kSecretSize);
  // The variable sections start right after the header; with a 10-byte state payload and an empty
  // cache payload, the state directory begins at offset 122.
  at += kResultHeaderSize;
  at = put_bytes(at, state.state_payload.data(), state.state_payload.size());
  at = put_bytes(at, state.cache_payload.data(), state.cache_payload.size());
  at = put_bytes(at, state_dir.data(), state_dir.size());
  put_bytes(at, cache_dir.data(), cache_dir.size());
}

}  // namespace zolmen::matrix_rust_platform
