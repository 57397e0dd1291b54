// The outer sealed record ("sealed-state.v3") as read from disk.
// Mode 0 parses the bytes as they are; mode 1 first gives them a correct
// closing digest, so the field checks behind the digest are explored; mode 2
// seals parts taken from the input and then changes one byte, which must
// always be refused.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "outer_record.h"
#include "sha256.h"

using namespace zolmen::matrix_rust_platform;

namespace {

StoreIdBytes StoreIdFrom(zolmen::fuzz::InputReader& input) {
  StoreIdBytes id{};
  const std::vector<std::uint8_t> bytes = input.Bytes(id.size());
  std::copy(bytes.begin(), bytes.end(), id.begin());
  return id;
}

// A record that passed must serialise back to exactly its own bytes.
void CheckRoundTrip(const std::vector<std::uint8_t>& record, const StoreIdBytes& id, const OuterRecordParts& parts) {
  FUZZ_CHECK(parts.wrapped_secret == record.data() + 52);
  FUZZ_CHECK(parts.wrapped_size + parts.protected_size + kOuterFixedSize == record.size());
  zolmen::SecureBytes again;
  FUZZ_CHECK(serialise_outer_record(id, parts.wrapped_secret, parts.wrapped_size, parts.protected_record,
                                    parts.protected_size, again));
  FUZZ_CHECK(again.size() == record.size() && std::memcmp(again.data(), record.data(), record.size()) == 0);
}

void ParseAsIs(std::vector<std::uint8_t> record, const StoreIdBytes& id, bool fix_digest) {
  if (fix_digest && record.size() >= sizeof(Digest)) {
    Digest digest{};
    const std::size_t body = record.size() - digest.size();
    FUZZ_CHECK(sha256(record.data(), body, digest));
    std::memcpy(record.data() + body, digest.data(), digest.size());
  }
  OuterRecordParts parts;
  if (parse_outer_record(record.data(), record.size(), id, parts) == OuterCheck::ok) CheckRoundTrip(record, id, parts);
}

void SealAndChangeOneByte(zolmen::fuzz::InputReader& input, const StoreIdBytes& id) {
  const std::size_t wrapped_size = 1 + input.Integer<std::uint16_t>() % kMaxWrappedSecret;
  const std::size_t position_seed = input.Integer<std::uint32_t>();
  const std::uint8_t flip = static_cast<std::uint8_t>(input.Byte() | 1);  // never zero: the byte really changes
  std::vector<std::uint8_t> wrapped = input.Bytes(wrapped_size);
  wrapped.resize(wrapped_size, 0x5a);
  std::vector<std::uint8_t> protected_record = input.Rest();
  if (protected_record.empty()) protected_record.push_back(0);

  zolmen::SecureBytes sealed;
  if (!serialise_outer_record(id, wrapped.data(), wrapped.size(), protected_record.data(), protected_record.size(),
                              sealed)) {
    FUZZ_CHECK(protected_record.size() > kMaxProtectedRecord ||
               kOuterFixedSize + wrapped.size() + protected_record.size() > kMaxStateFileSize);
    return;
  }
  std::vector<std::uint8_t> record(sealed.begin(), sealed.end());
  OuterRecordParts parts;
  FUZZ_CHECK(parse_outer_record(record.data(), record.size(), id, parts) == OuterCheck::ok);
  FUZZ_CHECK(parts.wrapped_size == wrapped.size() &&
             std::memcmp(parts.wrapped_secret, wrapped.data(), wrapped.size()) == 0);
  FUZZ_CHECK(parts.protected_size == protected_record.size() &&
             std::memcmp(parts.protected_record, protected_record.data(), protected_record.size()) == 0);

  record[position_seed % record.size()] ^= flip;
  OuterRecordParts changed;
  FUZZ_CHECK(parse_outer_record(record.data(), record.size(), id, changed) != OuterCheck::ok);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zolmen::fuzz::InputReader input(data, size);
  const std::uint8_t mode = input.Byte() % 3;
  if (mode == 2) {
    const StoreIdBytes id = StoreIdFrom(input);
    SealAndChangeOneByte(input, id);
    return 0;
  }
  const std::vector<std::uint8_t> record = input.Rest();
  // The store the record is checked against: its own identifier field when
  // it has one, so the checks after that field are reachable.
  StoreIdBytes id{};
  if (record.size() >= 44) std::memcpy(id.data(), record.data() + 12, id.size());
  ParseAsIs(record, id, mode == 1);
  return 0;
}
