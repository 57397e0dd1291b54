// The 184-byte state record: what it encodes to, and which bytes the
// decoder refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "field_edges.h"
#include "revoke/revoke_state_record.h"
#include "revoke_test_support.h"

namespace zolmen::revoke {
namespace {

using testing::Block;
using testing::EncodedRecord;

// Builds one valid running record whose every field is distinct, encodes it and checks the 184
// bytes one by one. Copies of those bytes are then changed to check that the decoder refuses each
// broken rule and clears its output. Ranged fields are pushed to both edges of 1..kMaxRecordValue
// in the running and completed states. A record with no lease must decode, while the encoder must
// refuse a record that breaks a rule. EncodedRecord is the only way bytes are made here, so each
// test starts from an encoding the core itself accepted.
StateRecord RunningRecord() {
  StateRecord record;
  record.lease_state = LeaseState::running;
  record.binding_incarnation = 0x0102030405060708ull;
  record.lease_revision = 6;
  record.write_counter = 2;
  record.fencing_token = kMaxRecordValue;
  record.lease_instance = 9;
  record.binding_key = Block(0x10);
  record.account_tag = Block(0x40);
  record.device_tag = Block(0x70);
  record.authorization_value = Block(0xA0);
  return record;
}

// Writes value little-endian at offset, least significant byte first, as the record stores it; the
// caller keeps offset + 8 within the vector.
void PutU64(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(RevokeStateRecord, EncodesTheFixedLittleEndianLayoutAndReadsItBack) {
  const std::vector<std::uint8_t> bytes = EncodedRecord(RunningRecord());
  ASSERT_EQ(bytes.size(), kStateRecordSize);
  // The first 24 bytes hold an 8-byte magic, then format version 1 and lease state 1 (running) as
  // 32-bit little-endian words. The incarnation 0x0102030405060708 follows, stored low byte first
  // as 8..1.
  const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 24);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{'Z', 'L', 'R', 'V', 'K', '2', 0, 1, 1, 0, 0, 0,
                                             1,   0,   0,   0,   8,   7,   6, 5, 4, 3, 2, 1}));
  // Each 64-bit field starts 8 bytes after the last: revision at 24, counter at 32, token at 40
  // and instance at 48; their low bytes hold 6, 2 and 9.
  EXPECT_EQ(bytes[24], 6);
  EXPECT_EQ(bytes[32], 2);
  // kMaxRecordValue is 2^63 - 1, so the token's low byte is 0xFF and its high byte at 47 is 0x7F,
  // with the top bit clear.
  EXPECT_EQ(bytes[40], 0xFF);
  EXPECT_EQ(bytes[47], 0x7F);
  EXPECT_EQ(bytes[48], 9);
  // The four 32-byte blocks follow at 56, 88, 120 and 152, each starting with its Block fill.
  EXPECT_EQ(bytes[56], 0x10);
  EXPECT_EQ(bytes[88], 0x40);
  EXPECT_EQ(bytes[120], 0x70);
  EXPECT_EQ(bytes[152], 0xA0);
  // Block fills byte i with fill + i, so the last byte of the authorisation value, at 183, is 0xA0
  // + 31, and the record ends exactly at 184.
  EXPECT_EQ(bytes[183], 0xA0 + 31);

  StateRecord decoded;
  ASSERT_TRUE(DecodeStateRecord(bytes.data(), bytes.size(), decoded));
  // Re-encoding the decoded record must give the same bytes, so no field is lost or normalised in
  // the round trip.
  EXPECT_EQ(EncodedRecord(decoded), bytes);
}

// Each case breaks one rule in a copy of the valid bytes; every other field keeps its valid value.
TEST(RevokeStateRecord, EveryBrokenRuleIsRefusedAndLeavesAnEmptyRecord) {
  const std::vector<std::uint8_t> good = EncodedRecord(RunningRecord());
  ASSERT_EQ(good.size(), kStateRecordSize);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
  };
  const std::vector<Case> cases = {
      {"183 bytes", [](auto& b) { b.pop_back(); }},
      {"185 bytes", [](auto& b) { b.push_back(0); }},
      {"empty", [](auto& b) { b.clear(); }},
      {"magic first byte", [](auto& b) { b[0] = 'z'; }},
      {"magic last byte", [](auto& b) { b[7] = 2; }},
      {"format version 0", [](auto& b) { b[8] = 0; }},
      {"format version 2", [](auto& b) { b[8] = 2; }},
      {"format version high byte", [](auto& b) { b[11] = 1; }},
      {"lease state 3", [](auto& b) { b[12] = 3; }},
      {"lease state high byte", [](auto& b) { b[15] = 1; }},
      {"binding incarnation 0", [](auto& b) { PutU64(b, 16, 0); }},
      {"binding incarnation top bit", [](auto& b) { b[23] |= 0x80; }},
      {"lease revision 0 while running", [](auto& b) { PutU64(b, 24, 0); }},
      {"lease revision top bit while running", [](auto& b) { b[31] = 0x80; }},
      {"write counter 0", [](auto& b) { PutU64(b, 32, 0); }},
      {"write counter top bit", [](auto& b) { b[39] = 0x80; }},
      {"fencing token 0 while running", [](auto& b) { PutU64(b, 40, 0); }},
      {"fencing token top bit", [](auto& b) { b[47] = 0x80; }},
      {"lease instance 0 while running", [](auto& b) { PutU64(b, 48, 0); }},
      {"lease instance top bit", [](auto& b) { b[55] = 0x80; }},
      {"binding key zero", [](auto& b) { std::memset(&b[56], 0, 32); }},
      {"account tag zero", [](auto& b) { std::memset(&b[88], 0, 32); }},
      {"device tag zero", [](auto& b) { std::memset(&b[120], 0, 32); }},
      {"authorisation value zero while running", [](auto& b) { std::memset(&b[152], 0, 32); }},
      // No lease: every lease field must be empty.
      {"no lease but a revision",
       [](auto& b) {
         // Clearing the state and every other lease field leaves the revision of 6 as the only
         // rule broken. The three cases below do the same for the token, the instance and the
         // authorisation value in turn.
         b[12] = 0;
         PutU64(b, 40, 0);
         PutU64(b, 48, 0);
         std::memset(&b[152], 0, 32);
       }},
      {"no lease but a token",
       [](auto& b) {
         b[12] = 0;
         PutU64(b, 24, 0);
         PutU64(b, 48, 0);
         std::memset(&b[152], 0, 32);
       }},
      {"no lease but an instance",
       [](auto& b) {
         b[12] = 0;
         PutU64(b, 24, 0);
         PutU64(b, 40, 0);
         std::memset(&b[152], 0, 32);
       }},
      {"no lease but an authorisation value",
       [](auto& b) {
         b[12] = 0;
         PutU64(b, 24, 0);
         PutU64(b, 40, 0);
         PutU64(b, 48, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = good;
    c.change(bytes);
    // decoded starts full, so the checks below prove that a refused decode clears the record
    // rather than leaving old or partial fields.
    StateRecord decoded = RunningRecord();
    EXPECT_FALSE(DecodeStateRecord(bytes.data(), bytes.size(), decoded));
    EXPECT_EQ(decoded.binding_incarnation, 0u);
    EXPECT_TRUE(decoded.binding_key.IsZero());
    EXPECT_TRUE(decoded.authorization_value.IsZero());
  }
}

// Every counter, revision, token and instance is kept within 1 .. 2^63 - 1:
// both ends read back exactly, the value just outside either end is refused.
// A completed lease keeps its lease fields like a running one.
TEST(RevokeStateRecord, EveryRangedFieldHoldsAtBothEdgesOfItsRange) {
  struct Field {
    const char* name;
    std::size_t offset;
  };
  const Field fields[] = {{"binding incarnation", 16},
                          {"lease revision", 24},
                          {"write counter", 32},
                          {"fencing token", 40},
                          {"lease instance", 48}};
  // A completed lease must keep the same ranges as a running one, so each edge is tried in both
  // states.
  for (const LeaseState state : {LeaseState::running, LeaseState::completed}) {
    StateRecord record = RunningRecord();
    record.lease_state = state;
    const std::vector<std::uint8_t> good = EncodedRecord(record);
    ASSERT_EQ(good.size(), kStateRecordSize);
    for (const Field& field : fields) {
      // RangeEdges supplies values at and just beyond each end and says whether each lies inside,
      // so 0 and 2^63 must be refused while 1 and 2^63 - 1 are accepted.
      for (const auto& edge : test_support::RangeEdges<std::uint64_t>(1, kMaxRecordValue)) {
        SCOPED_TRACE(std::string(field.name) + " " + edge.name + " " + std::to_string(edge.value) + " in state " +
                     std::to_string(static_cast<int>(state)));
        std::vector<std::uint8_t> bytes = good;
        PutU64(bytes, field.offset, edge.value);
        StateRecord decoded;
        EXPECT_EQ(DecodeStateRecord(bytes.data(), bytes.size(), decoded), edge.inside);
        // An accepted edge must also round-trip byte for byte.
        if (edge.inside) EXPECT_EQ(EncodedRecord(decoded), bytes);
      }
    }
  }
}

TEST(RevokeStateRecord, ARecordWithoutLeaseDecodesAndARecordThatBreaksARuleIsNeverEncoded) {
  StateRecord provisioned = RunningRecord();
  // With no lease, the revision, token and instance go to 0 and the authorisation value to a
  // default block, which are the empty fields the no-lease rule demands.
  provisioned.lease_state = LeaseState::none;
  provisioned.lease_revision = 0;
  provisioned.fencing_token = 0;
  provisioned.lease_instance = 0;
  provisioned.authorization_value = SecretBlock();
  const std::vector<std::uint8_t> bytes = EncodedRecord(provisioned);
  ASSERT_EQ(bytes.size(), kStateRecordSize);
  StateRecord decoded;
  EXPECT_TRUE(DecodeStateRecord(bytes.data(), bytes.size(), decoded));
  EXPECT_EQ(decoded.lease_state, LeaseState::none);

  // The encoder checks the same rules: an instance of 2^63 and an unknown lease state 3 each make
  // it return false.
  StateRecord bad = RunningRecord();
  bad.lease_instance = kMaxRecordValue + 1;
  std::uint8_t out[kStateRecordSize];
  EXPECT_FALSE(EncodeStateRecord(bad, out));
  bad = RunningRecord();
  bad.lease_state = static_cast<LeaseState>(3);
  EXPECT_FALSE(EncodeStateRecord(bad, out));
}

}  // namespace
}  // namespace zolmen::revoke
