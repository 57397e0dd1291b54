#pragma once
// The plaintext of the revoke state file: one record of exactly 184 bytes,
// integers little-endian. Plain functions over bytes, with no system header,
// so the decoder that reads the file is the one that is fuzzed.
#include <cstddef>
#include <cstdint>

#include "secret_block.h"

namespace zolmen::revoke {

inline constexpr std::size_t kStateRecordSize = 184;
// Counters, revisions, tokens and instance values stay in 1 .. 2^63 - 1.
inline constexpr std::uint64_t kMaxRecordValue = 0x7FFFFFFFFFFFFFFFull;

enum class LeaseState : std::uint32_t { none = 0, running = 1, completed = 2 };

struct StateRecord {
  LeaseState lease_state = LeaseState::none;
  std::uint64_t binding_incarnation = 0;
  std::uint64_t lease_revision = 0;
  std::uint64_t write_counter = 0;
  std::uint64_t fencing_token = 0;
  std::uint64_t lease_instance = 0;
  SecretBlock binding_key;
  SecretBlock account_tag;
  SecretBlock device_tag;
  SecretBlock authorization_value;
};

// True when every rule of the format holds: the same rules the decoder
// checks, so nothing is ever written that could not be read back.
[[nodiscard]] bool IsValidStateRecord(const StateRecord& record) noexcept;

// Writes the 184 bytes; false (and nothing useful in `out`) for a record
// that breaks a rule.
[[nodiscard]] bool EncodeStateRecord(const StateRecord& record, std::uint8_t (&out)[kStateRecordSize]) noexcept;

// Reads a record; false for any other length or any broken rule, with `out`
// then reset to an all-zero record.
[[nodiscard]] bool DecodeStateRecord(const std::uint8_t* data, std::size_t size, StateRecord& out) noexcept;

}  // namespace zolmen::revoke
