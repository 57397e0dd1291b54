// The inner sealed record: the plaintext that comes out of the DPAPI blob.
// The input is parsed as it is, or after both payload digests are made
// correct for the lengths it states, so the checks behind them are
// explored: whatever parses must be sealable and serialise back to the same
// bytes. A third mode builds a state from the input's fields: it serialises
// exactly when it is sealable, and then parses back to the same fields.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "inner_record.h"
#include "inner_record_digests.h"

using namespace zolmen::matrix_rust_platform;

namespace {

zolmen::SecureBytes BytesFrom(zolmen::fuzz::InputReader& input, std::size_t count) {
  const std::vector<std::uint8_t> bytes = input.Bytes(count);
  return zolmen::SecureBytes(bytes.begin(), bytes.end());
}

void FieldsRoundTrip(zolmen::fuzz::InputReader& input) {
  StoreIdBytes id{};
  const std::vector<std::uint8_t> id_bytes = input.Bytes(id.size());
  std::copy(id_bytes.begin(), id_bytes.end(), id.begin());
  SealedState state;
  state.generation = static_cast<std::int64_t>(input.Integer<std::uint64_t>());
  state.origin_epoch = static_cast<std::int64_t>(input.Integer<std::uint64_t>());
  state.binding_epoch = static_cast<std::int64_t>(input.Integer<std::uint64_t>());
  // Secret sizes around 32 and payload sizes up to just past their limits.
  state.first_secret = BytesFrom(input, 30 + input.Byte() % 4);
  state.second_secret = BytesFrom(input, 30 + input.Byte() % 4);
  state.state_payload = BytesFrom(input, input.Integer<std::uint16_t>() % (kMaxStatePayload + 2));
  if (input.Bool() && !state.state_payload.empty()) state.state_payload.back() = '\n';
  state.cache_payload = BytesFrom(input, input.Integer<std::uint32_t>() % (kMaxCachePayload + 2));

  zolmen::SecureBytes record;
  const bool sealed = serialise_inner_record(state, id, record);
  FUZZ_CHECK(sealed == is_sealable(state));
  if (!sealed) return;
  SealedState back;
  FUZZ_CHECK(parse_inner_record(record.data(), record.size(), id, back) == InnerCheck::ok);
  FUZZ_CHECK(back.first_secret == state.first_secret && back.second_secret == state.second_secret);
  FUZZ_CHECK(back.state_payload == state.state_payload && back.cache_payload == state.cache_payload);
  FUZZ_CHECK(back.generation == state.generation && back.origin_epoch == state.origin_epoch &&
             back.binding_epoch == state.binding_epoch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zolmen::fuzz::InputReader input(data, size);
  const std::uint8_t mode = input.Byte() % 3;
  if (mode == 2) {
    FieldsRoundTrip(input);
    return 0;
  }
  std::vector<std::uint8_t> record = input.Rest();
  if (mode == 1) zolmen::fuzz::FixInnerDigests(record);
  StoreIdBytes id{};
  if (record.size() >= 44) std::memcpy(id.data(), record.data() + 12, id.size());

  SealedState state;
  if (parse_inner_record(record.data(), record.size(), id, state) != InnerCheck::ok) return 0;
  FUZZ_CHECK(is_sealable(state));
  zolmen::SecureBytes again;
  FUZZ_CHECK(serialise_inner_record(state, id, again));
  FUZZ_CHECK(again.size() == record.size() && std::memcmp(again.data(), record.data(), record.size()) == 0);

  // The record is bound to its store: under any other identifier it fails.
  StoreIdBytes other = id;
  other[0] ^= 1;
  SealedState ignored;
  FUZZ_CHECK(parse_inner_record(record.data(), record.size(), other, ignored) == InnerCheck::store_id);
  return 0;
}
