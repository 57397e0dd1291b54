// The revoke state record. Mode 0 decodes the input as the file's
// plaintext: a record that decodes must be valid and encode back to exactly
// those bytes, and a refused one leaves an all-zero record. Mode 1 builds a
// record from input fields: it encodes exactly when it is valid, and what
// is encoded decodes to the same fields.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "revoke_state_record.h"

using namespace zolmen::revoke;
using zolmen::fuzz::InputReader;

namespace {

// Writes the same byte into every position of the block, so one call covers the whole fixed-size
// secret.
void Fill(SecretBlock& block, std::uint8_t value) { std::memset(block.data(), value, SecretBlock::kSize); }

// Compares all ten fields, with the secret blocks compared through Equals rather than by address
// or ==.
bool SameRecord(const StateRecord& a, const StateRecord& b) {
  return a.lease_state == b.lease_state && a.binding_incarnation == b.binding_incarnation &&
         a.lease_revision == b.lease_revision && a.write_counter == b.write_counter &&
         a.fencing_token == b.fencing_token && a.lease_instance == b.lease_instance &&
         a.binding_key.Equals(b.binding_key) && a.account_tag.Equals(b.account_tag) &&
         a.device_tag.Equals(b.device_tag) && a.authorization_value.Equals(b.authorization_value);
}

// Every field is non-zero: the state is running, the numbers are 5 and the blocks are 0xa5. A
// decode that skips resetting or overwriting any field is then caught, either by the comparison
// with a default record or by the round-trip comparison.
StateRecord Garbage() {
  StateRecord record;
  record.lease_state = LeaseState::running;
  record.binding_incarnation = record.lease_revision = record.write_counter = 5;
  record.fencing_token = record.lease_instance = 5;
  Fill(record.binding_key, 0xa5);
  Fill(record.account_tag, 0xa5);
  Fill(record.device_tag, 0xa5);
  Fill(record.authorization_value, 0xa5);
  return record;
}

// Zero is out of range, and CheckValidShape relies on that to tell a present number from an absent
// one.
bool InRange(std::uint64_t value) { return value >= 1 && value <= kMaxRecordValue; }

// What the header says a valid record always has.
void CheckValidShape(const StateRecord& record) {
  FUZZ_CHECK(static_cast<std::uint32_t>(record.lease_state) <= 2);
  FUZZ_CHECK(InRange(record.binding_incarnation) && InRange(record.write_counter));
  // Any state other than none counts as holding a lease, and then the three lease numbers must be
  // in range; without a lease each must be exactly zero.
  const bool has_lease = record.lease_state != LeaseState::none;
  for (const std::uint64_t lease_field : {record.lease_revision, record.fencing_token, record.lease_instance}) {
    FUZZ_CHECK(has_lease ? InRange(lease_field) : lease_field == 0);
  }
  FUZZ_CHECK(!record.binding_key.IsZero() && !record.account_tag.IsZero() && !record.device_tag.IsZero());
  FUZZ_CHECK(record.authorization_value.IsZero() == !has_lease);
}

// Starts from Garbage so that a refused decode must reset the record itself. An accepted decode
// must be exactly kStateRecordSize bytes and valid, and it must re-encode byte for byte to the
// input, so a record has one encoding.
void DecodeBytes(const std::vector<std::uint8_t>& bytes) {
  StateRecord record = Garbage();
  if (!DecodeStateRecord(bytes.data(), bytes.size(), record)) {
    FUZZ_CHECK(SameRecord(record, StateRecord{}));
    return;
  }
  FUZZ_CHECK(bytes.size() == kStateRecordSize);
  FUZZ_CHECK(IsValidStateRecord(record));
  CheckValidShape(record);
  std::uint8_t again[kStateRecordSize];
  FUZZ_CHECK(EncodeStateRecord(record, again));
  FUZZ_CHECK(std::memcmp(again, bytes.data(), kStateRecordSize) == 0);
}

// The low two bits of shape pick the kind of value: 0 gives zero; 1 gives any 64-bit value, mostly
// out of range; 2 gives the input masked by kMaxRecordValue, which may still be zero; 3 gives 1 to
// 256 from one byte. For example, shape 0x07 with byte 0xff gives 256.
std::uint64_t Value(InputReader& input, std::uint8_t shape) {
  switch (shape & 3) {
    case 0:
      return 0;
    case 1:
      return input.Integer<std::uint64_t>();
    case 2:
      return input.Integer<std::uint64_t>() & kMaxRecordValue;
    default:
      return 1 + input.Byte();
  }
}

void BuildRecord(InputReader& input) {
  StateRecord record;
  const std::uint8_t state = input.Byte();
  // Bytes below 0xf0 give one of the three values 0 to 2. From 0xf0 up, a full 32-bit integer is
  // read, which reaches values outside the enum that CheckValidShape would refuse.
  record.lease_state = static_cast<LeaseState>(state < 0xf0 ? state % 3 : input.Integer<std::uint32_t>());
  std::uint64_t* fields[] = {&record.binding_incarnation, &record.lease_revision, &record.write_counter,
                             &record.fencing_token, &record.lease_instance};
  // Each of the five numbers takes its own shape byte and then its value, in this fixed order of
  // fields.
  for (std::uint64_t* field : fields) *field = Value(input, input.Byte());
  for (SecretBlock* block :
       {&record.binding_key, &record.account_tag, &record.device_tag, &record.authorization_value}) {
    // A block that is not chosen keeps its default contents. A short read copies only the bytes
    // that were available and leaves the rest as they were.
    if (input.Bool()) {
      const std::vector<std::uint8_t> bytes = input.Bytes(SecretBlock::kSize);
      if (!bytes.empty()) std::memcpy(block->data(), bytes.data(), bytes.size());
    }
  }

  const bool valid = IsValidStateRecord(record);
  std::uint8_t encoded[kStateRecordSize];
  // The 0x5a fill means a refused encode must clear the whole buffer to zeros itself.
  std::memset(encoded, 0x5a, sizeof encoded);
  const bool written = EncodeStateRecord(record, encoded);
  FUZZ_CHECK(written == valid);
  if (!written) {
    for (const std::uint8_t byte : encoded) FUZZ_CHECK(byte == 0);
    return;
  }
  CheckValidShape(record);
  // Decoding into Garbage proves that the decode writes every field.
  StateRecord back = Garbage();
  FUZZ_CHECK(DecodeStateRecord(encoded, sizeof encoded, back));
  FUZZ_CHECK(SameRecord(back, record));

  // One changed byte: refused, or read as another valid record that writes
  // back to the changed bytes.
  const std::uint8_t position = input.Byte();
  std::vector<std::uint8_t> changed(encoded, encoded + kStateRecordSize);
  // XOR with an odd value is never zero, so the byte at the chosen position always changes.
  changed[position % kStateRecordSize] ^= static_cast<std::uint8_t>(input.Byte() | 1);
  DecodeBytes(changed);
  StateRecord other;
  // The changed bytes differ from the encoding, and DecodeBytes showed that encoding is
  // one-to-one, so an accepted decode must give a different record.
  if (DecodeStateRecord(changed.data(), changed.size(), other)) FUZZ_CHECK(!SameRecord(other, record));
  // Any other length is refused.
  changed.push_back(0);
  // The extra byte makes the length kStateRecordSize + 1, so DecodeBytes must see a refusal that
  // leaves a default record.
  DecodeBytes(changed);
  FUZZ_CHECK(!DecodeStateRecord(changed.data(), changed.size(), other));
  // A null buffer is refused even when the length is right.
  FUZZ_CHECK(!DecodeStateRecord(nullptr, kStateRecordSize, other));
}

}  // namespace

// The low bit of the first byte picks the mode. The rest of the input is either decoded directly
// or drives the builder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  if ((input.Byte() & 1) == 0) {
    DecodeBytes(input.Rest());
  } else {
    BuildRecord(input);
  }
  return 0;
}
