#pragma once
// The inner record (ZLMMRC03): the sealed state in the clear, with digests
// of both payloads. It only ever exists in memory; on disk it is the
// plaintext of the DPAPI blob inside the outer record.
#include <cstddef>
#include <cstdint>

#include "record_types.h"
#include "sealed_state_value.h"

namespace zolmen::matrix_rust_platform {

// Fixed part: header, counters, secrets, two lengths and two digests.
inline constexpr std::size_t kInnerFixedSize = 204;

// Which check an inner record failed; `ok` when it passed all of them.
enum class InnerCheck {
  ok,
  truncated,
  magic,
  version,
  store_id,
  counters,
  state_length,
  state_terminator,
  cache_length,
  state_digest,
  cache_digest,
};

// True when the state may be sealed: 32-byte secrets, payload limits, a
// state payload that is empty or ends in a line feed, and exactly the
// counters the parser accepts (generation above 0, origin epoch not 0,
// binding epoch not negative and not below it), so no record is ever
// written that could not be read back.
[[nodiscard]] bool is_sealable(const SealedState& state) noexcept;

// Writes the record into `out` (its old contents are wiped first). False
// when the state is not sealable or hashing fails.
[[nodiscard]] bool serialise_inner_record(const SealedState& state, const StoreIdBytes& store_id, SecureBytes& out);

// Checks every field of a record for this store; on `ok` fills `out`.
[[nodiscard]] InnerCheck parse_inner_record(const std::uint8_t* data, std::size_t size, const StoreIdBytes& store_id,
                                            SealedState& out);

}  // namespace zolmen::matrix_rust_platform
