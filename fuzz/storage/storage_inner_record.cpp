// The inner sealed record: the plaintext that comes out of the DPAPI blob.
// The input is parsed as it is (mode 0) or after both payload digests are
// made correct for the lengths it states (mode 1), so the checks behind
// them are explored. Whatever parses must serialise back to the same bytes,
// and must be sealable.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "inner_record.h"
#include "inner_record_digests.h"

using namespace zolmen::matrix_rust_platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zolmen::fuzz::InputReader input(data, size);
  const bool fix = input.Bool();
  std::vector<std::uint8_t> record = input.Rest();
  if (fix) zolmen::fuzz::FixInnerDigests(record);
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
