// The two sealed record formats as pure functions over bytes: they must read
// back what they write, and refuse every malformed field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_order.h"
#include "field_edges.h"
#include "inner_record.h"
#include "outer_record.h"
#include "record_types.h"
#include "sha256.h"

namespace zolmen::matrix_rust_platform {
namespace {

// Copies a string's characters into SecureBytes; used for the "old" output that a refusal must
// clear.
SecureBytes bytes_of(const std::string& text) { return SecureBytes(text.begin(), text.end()); }

// Bytes first, first+7, first+14 and so on, wrapping modulo 256; seeds 1 and 101 then differ by
// 100 at every position, so the two secrets never match.
SecureBytes filled(std::size_t size, std::uint8_t first) {
  SecureBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i * 7);
  return bytes;
}

// Byte i is seed+i, so id_of(5) and id_of(6) differ in all 32 bytes, which the wrong-identifier
// checks rely on.
StoreIdBytes id_of(std::uint8_t seed) {
  StoreIdBytes id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(seed + i);
  return id;
}

// A state inside every limit with generation 7, origin 40 and binding 41; a non-empty state
// payload gets a final line feed because the format requires one, while an empty payload stays
// empty and is still valid.
SealedState sample_state(std::size_t state_size = 6, std::size_t cache_size = 10) {
  SealedState state;
  state.first_secret = filled(32, 1);
  state.second_secret = filled(32, 101);
  state.state_payload = filled(state_size, 3);
  if (state_size != 0) state.state_payload.back() = '\n';
  state.cache_payload = filled(cache_size, 9);
  state.generation = 7;
  state.origin_epoch = 40;
  state.binding_epoch = 41;
  return state;
}

// Compares field by field so a failure names the field that did not survive.
void expect_same(const SealedState& a, const SealedState& b) {
  EXPECT_EQ(a.first_secret, b.first_secret);
  EXPECT_EQ(a.second_secret, b.second_secret);
  EXPECT_EQ(a.state_payload, b.state_payload);
  EXPECT_EQ(a.cache_payload, b.cache_payload);
  EXPECT_EQ(a.generation, b.generation);
  EXPECT_EQ(a.origin_epoch, b.origin_epoch);
  EXPECT_EQ(a.binding_epoch, b.binding_epoch);
}

// A failure is reported, but the output is still returned, so a later parse of it shows a refusal
// rather than passing silently.
SecureBytes serialised(const SealedState& state, const StoreIdBytes& id) {
  SecureBytes out;
  EXPECT_TRUE(serialise_inner_record(state, id, out));
  return out;
}

// Rewrites a payload's digest so that a check behind the digest can be reached.
void restamp_state_digest(SecureBytes& record, std::size_t ls) {
  Digest digest{};
  ASSERT_TRUE(sha256(record.data() + 136, ls, digest));
  const std::size_t lc = load_u32_le(record.data() + 136 + ls);
  std::memcpy(record.data() + 140 + ls + lc, digest.data(), digest.size());
}

TEST(StoreIdBytesTest, DecodesOnlyLowerCaseHexOfLength64) {
  StoreIdBytes id{};
  const std::string good = "00ff10a0" + std::string(56, 'e');
  // Characters decode in pairs, high nibble first: "00ff10a0" gives bytes 0x00, 0xff, 0x10, 0xa0,
  // and the run of 'e' gives 0xee up to byte 31.
  ASSERT_TRUE(decode_store_id(good, id));
  EXPECT_EQ(id[0], 0x00);
  EXPECT_EQ(id[1], 0xff);
  EXPECT_EQ(id[2], 0x10);
  EXPECT_EQ(id[3], 0xa0);
  EXPECT_EQ(id[31], 0xee);

  // Refused: 63 and 65 characters, an upper-case letter, a letter past 'f', a trailing space, and
  // the empty string.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), "A" + std::string(63, 'a'),
                                 "g" + std::string(63, 'a'), std::string(63, 'a') + " ", std::string()}) {
    EXPECT_FALSE(decode_store_id(bad, id)) << bad;
  }
}

TEST(StoreIdBytesTest, ChecksTheFirstAndLastCharacterAtEveryRangeEnd) {
  using test_support::CharactersAt;
  // All '5' is valid and decodes to bytes of 0x55, so each changed character shows up in one known
  // nibble.
  const std::string valid(64, '5');
  std::vector<test_support::TextVariant> refused =
      test_support::BadCharacterAtFieldEdges(valid, {{"identifier", 0, 64, 'g'}});
  // In ASCII '/' and ':' sit just outside '0'..'9', '`' and 'g' just outside 'a'..'f', and 'A' and
  // 'F' are upper case; each is placed at the first and at the last position.
  for (auto& v : CharactersAt(valid, "/:`gAF", {0, 63})) refused.push_back(std::move(v));
  StoreIdBytes id{};
  for (const auto& v : refused) {
    SCOPED_TRACE(v.name);
    EXPECT_FALSE(decode_store_id(v.text, id));
  }
  // The four range ends are accepted at both positions.
  for (const auto& v : CharactersAt(valid, "09af", {0, 63})) {
    SCOPED_TRACE(v.name);
    ASSERT_TRUE(decode_store_id(v.text, id));
    const int first = v.text[0] <= '9' ? v.text[0] - '0' : v.text[0] - 'a' + 10;
    const int last = v.text[63] <= '9' ? v.text[63] - '0' : v.text[63] - 'a' + 10;
    // Character 0 is the high nibble of byte 0 and character 63 the low nibble of byte 31: 'f' at
    // position 0 gives byte 0 = 0xf5, and 'a' at position 63 gives byte 31 = 0x5a.
    EXPECT_EQ(id[0], (first << 4) | 5);
    EXPECT_EQ(id[31], 0x50 | last);
  }
}

TEST(InnerRecordTest, RoundTripsAcrossPayloadSizes) {
  const StoreIdBytes id = id_of(5);
  // Both payloads empty, a state payload of a single line feed, the largest cache alone, and both
  // at their largest, 16384 and 65536 bytes.
  const std::pair<std::size_t, std::size_t> sizes[] = {{0, 0}, {1, 0}, {6, 10}, {0, 65536}, {16384, 65536}};
  for (const auto& [ls, lc] : sizes) {
    const SealedState state = sample_state(ls, lc);
    const SecureBytes record = serialised(state, id);
    // The fixed part plus both payloads; the header puts the magic at 0, version 3 at 8, the
    // identifier at 12, generation 7 at 44 and the state length at 132.
    ASSERT_EQ(record.size(), kInnerFixedSize + ls + lc);
    EXPECT_EQ(std::memcmp(record.data(), "ZLMMRC03", 8), 0);
    EXPECT_EQ(load_u32_le(record.data() + 8), 3u);
    EXPECT_EQ(std::memcmp(record.data() + 12, id.data(), 32), 0);
    EXPECT_EQ(load_u64_le(record.data() + 44), 7u);
    EXPECT_EQ(load_u32_le(record.data() + 132), ls);

    SealedState back;
    ASSERT_EQ(parse_inner_record(record.data(), record.size(), id, back), InnerCheck::ok) << ls << "/" << lc;
    expect_same(state, back);
  }
}

TEST(InnerRecordTest, DigestsCoverEmptyPayloads) {
  const SecureBytes record = serialised(sample_state(0, 0), id_of(1));
  Digest empty{};
  ASSERT_TRUE(sha256(nullptr, 0, empty));
  // SHA-256 of the empty string, twice.
  EXPECT_EQ(empty[0], 0xe3);
  // With both lengths zero, the state digest follows the cache length field at 140 and the cache
  // digest follows at 172, so the record is 204 bytes.
  EXPECT_EQ(std::memcmp(record.data() + 140, empty.data(), 32), 0);
  EXPECT_EQ(std::memcmp(record.data() + 172, empty.data(), 32), 0);
}

TEST(InnerRecordTest, RefusesToSerialiseAStateThatBreaksItsRules) {
  const std::pair<const char*, std::function<void(SealedState&)>> cases[] = {
      {"short first secret", [](SealedState& s) { s.first_secret.pop_back(); }},
      {"long second secret", [](SealedState& s) { s.second_secret.push_back(0); }},
      {"state without line feed", [](SealedState& s) { s.state_payload.back() = 'x'; }},
      {"state too long",
       [](SealedState& s) {
         s.state_payload = filled(16385, 0);
         s.state_payload.back() = '\n';
       }},
      {"cache too long", [](SealedState& s) { s.cache_payload = filled(65537, 0); }},
      {"generation 0", [](SealedState& s) { s.generation = 0; }},
      {"generation negative", [](SealedState& s) { s.generation = -1; }},
      {"binding negative",
       [](SealedState& s) {
         s.origin_epoch = -3;
         s.binding_epoch = -2;
       }},
      {"origin 0", [](SealedState& s) { s.origin_epoch = 0; }},
      {"binding below origin", [](SealedState& s) { s.binding_epoch = s.origin_epoch - 1; }},
  };
  for (const auto& [name, change] : cases) {
    SealedState state = sample_state();
    change(state);
    // is_sealable and the serialiser must agree on every rule.
    EXPECT_FALSE(is_sealable(state)) << name;
    // The output starts non-empty, so the test can show that a refusal clears it rather than
    // leaving old bytes.
    SecureBytes out = bytes_of("old");
    EXPECT_FALSE(serialise_inner_record(state, id_of(1), out)) << name;
    EXPECT_TRUE(out.empty()) << name;
  }
}

TEST(InnerRecordTest, EveryCheckRefusesItsFault) {
  const StoreIdBytes id = id_of(5);
  constexpr std::size_t ls = 6;
  constexpr std::size_t lc = 10;
  // Offset of the cache length field: 142 with a 6-byte state payload.
  const std::size_t lc_field = 136 + ls;
  struct Case {
    const char* name;
    std::function<void(SecureBytes&)> change;
    InnerCheck expected;
  };
  // Cases follow the parser's order: below 136 bytes, magic, the whole u32 version (a high byte of
  // 1 fails too), identifier, counters, lengths, terminator, digests. In "state length past end",
  // 17 = 6+10+1 leaves 220-153 = 67 bytes, one short of the 4-byte cache length plus the two
  // 32-byte digests. A cache length that disagrees with the record size, including one byte added
  // or removed, fails as cache_length before any digest is checked.
  const Case cases[] = {
      {"header cut short", [](SecureBytes& r) { r.resize(135); }, InnerCheck::truncated},
      {"magic", [](SecureBytes& r) { r[7] = '4'; }, InnerCheck::magic},
      {"version 2", [](SecureBytes& r) { store_u32_le(r.data() + 8, 2); }, InnerCheck::version},
      {"version high byte", [](SecureBytes& r) { r[11] = 1; }, InnerCheck::version},
      {"identifier", [](SecureBytes& r) { r[43] ^= 1; }, InnerCheck::store_id},
      {"generation 0", [](SecureBytes& r) { store_u64_le(r.data() + 44, 0); }, InnerCheck::counters},
      {"generation negative", [](SecureBytes& r) { store_u64_le(r.data() + 44, ~0ull); }, InnerCheck::counters},
      {"origin 0", [](SecureBytes& r) { store_u64_le(r.data() + 52, 0); }, InnerCheck::counters},
      {"binding below origin", [](SecureBytes& r) { store_u64_le(r.data() + 60, 39); }, InnerCheck::counters},
      {"binding negative",
       [](SecureBytes& r) {
         // Origin -5 and binding -1 still keep binding above origin, so the refusal comes from the
         // signs alone.
         store_u64_le(r.data() + 52, static_cast<std::uint64_t>(-5));
         store_u64_le(r.data() + 60, static_cast<std::uint64_t>(-1));
       },
       InnerCheck::counters},
      {"state length over limit", [](SecureBytes& r) { store_u32_le(r.data() + 132, 16385); },
       InnerCheck::state_length},
      {"state length past end", [](SecureBytes& r) { store_u32_le(r.data() + 132, 6 + 10 + 1); },
       InnerCheck::state_length},
      {"state payload without line feed",
       [](SecureBytes& r) {
         // Breaking the final line feed alone would trip the state digest first; restamping lets
         // the terminator check be the one that refuses.
         r[136 + ls - 1] = 'x';
         restamp_state_digest(r, ls);
       },
       InnerCheck::state_terminator},
      {"cache length over limit", [&](SecureBytes& r) { store_u32_le(r.data() + lc_field, 65537); },
       InnerCheck::cache_length},
      {"cache length one short", [&](SecureBytes& r) { store_u32_le(r.data() + lc_field, lc - 1); },
       InnerCheck::cache_length},
      {"trailing byte", [](SecureBytes& r) { r.push_back(0); }, InnerCheck::cache_length},
      {"last byte missing", [](SecureBytes& r) { r.pop_back(); }, InnerCheck::cache_length},
      {"state payload changed", [](SecureBytes& r) { r[136] ^= 0x20; }, InnerCheck::state_digest},
      {"state digest", [&](SecureBytes& r) { r[lc_field + 4 + lc] ^= 1; }, InnerCheck::state_digest},
      {"cache payload changed", [&](SecureBytes& r) { r[lc_field + 4] ^= 1; }, InnerCheck::cache_digest},
      {"cache digest", [](SecureBytes& r) { r.back() ^= 0x80; }, InnerCheck::cache_digest},
  };
  for (const Case& c : cases) {
    SecureBytes record = serialised(sample_state(ls, lc), id);
    c.change(record);
    SealedState out = sample_state(1, 1);
    EXPECT_EQ(parse_inner_record(record.data(), record.size(), id, out), c.expected) << c.name;
  }
  const SecureBytes record = serialised(sample_state(ls, lc), id);
  SealedState out;
  // A valid record parsed under a neighbouring identifier is refused, so the identifier is
  // compared with the caller's and not only with the record itself.
  EXPECT_EQ(parse_inner_record(record.data(), record.size(), id_of(6), out), InnerCheck::store_id);
  // A null pointer with length zero counts as truncated and is not read.
  EXPECT_EQ(parse_inner_record(nullptr, 0, id, out), InnerCheck::truncated);
}

TEST(InnerRecordTest, AnySingleByteChangeIsRefused) {
  const StoreIdBytes id = id_of(5);
  const SecureBytes original = serialised(sample_state(6, 10), id);
  for (std::size_t i = 0; i < original.size(); ++i) {
    // Counters and secrets are plain values here (DPAPI and the outer digest
    // guard them), so only the fields with a check of their own are changed.
    if (i >= 44 && i < 132) continue;
    SecureBytes record = original;
    // Flipping one bit at any remaining offset, in the header, lengths, payloads or digests, must
    // give a refusal.
    record[i] ^= 0x01;
    SealedState out;
    EXPECT_NE(parse_inner_record(record.data(), record.size(), id, out), InnerCheck::ok) << "offset " << i;
  }
}

// Bytes i*13+1 modulo 256, a non-constant pattern, so a part read from a wrong offset would not
// compare equal.
std::vector<std::uint8_t> wrapped_sample(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return bytes;
}

// The default parts of 384 and 300 bytes give a 768-byte record.
SecureBytes outer_sample(const StoreIdBytes& id, std::size_t lw = 384, std::size_t ld = 300) {
  const auto wrapped = wrapped_sample(lw);
  const auto protected_record = wrapped_sample(ld);
  SecureBytes out;
  EXPECT_TRUE(serialise_outer_record(id, wrapped.data(), wrapped.size(), protected_record.data(),
                                     protected_record.size(), out));
  return out;
}

TEST(OuterRecordTest, RoundTripsWithItsLayout) {
  const StoreIdBytes id = id_of(9);
  const SecureBytes record = outer_sample(id);
  ASSERT_EQ(record.size(), 84u + 384 + 300);
  EXPECT_EQ(std::memcmp(record.data(), "ZLMMRW03", 8), 0);
  EXPECT_EQ(load_u32_le(record.data() + 8), 3u);
  EXPECT_EQ(std::memcmp(record.data() + 12, id.data(), 32), 0);
  // Offsets 44 and 48 hold the wrapped and protected lengths; the parts follow from 52, and the
  // last 32 bytes are SHA-256 over everything before them.
  EXPECT_EQ(load_u32_le(record.data() + 44), 384u);
  EXPECT_EQ(load_u32_le(record.data() + 48), 300u);
  Digest digest{};
  ASSERT_TRUE(sha256(record.data(), record.size() - 32, digest));
  EXPECT_EQ(std::memcmp(record.data() + record.size() - 32, digest.data(), 32), 0);

  OuterRecordParts parts;
  ASSERT_EQ(parse_outer_record(record.data(), record.size(), id, parts), OuterCheck::ok);
  // The parts point into the record buffer instead of copying it, so the record must stay alive
  // and unchanged while they are used.
  EXPECT_EQ(parts.wrapped_secret, record.data() + 52);
  EXPECT_EQ(parts.wrapped_size, 384u);
  EXPECT_EQ(parts.protected_record, record.data() + 52 + 384);
  EXPECT_EQ(parts.protected_size, 300u);
  EXPECT_EQ(std::vector<std::uint8_t>(parts.wrapped_secret, parts.wrapped_secret + 384), wrapped_sample(384));
}

TEST(OuterRecordTest, RefusesToSerialiseOutOfRangeParts) {
  const StoreIdBytes id = id_of(9);
  // Refused: an empty wrapped part, 1025 bytes over the 1024 limit, an empty protected part, and a
  // total of 84 + 1024 + 523181 = 524289, one byte over the 524288 file limit.
  const std::pair<std::size_t, std::size_t> bad[] = {{0, 10}, {1025, 10}, {10, 0}, {1024, 524288 - 84 - 1024 + 1}};
  for (const auto& [lw, ld] : bad) {
    // The buffers are one byte longer than the lengths passed, so a zero length still comes with a
    // real pointer and only the length decides.
    const auto wrapped = wrapped_sample(lw + 1);
    const auto protected_record = wrapped_sample(ld + 1);
    SecureBytes out;
    EXPECT_FALSE(serialise_outer_record(id, wrapped.data(), lw, protected_record.data(), ld, out)) << lw << "/" << ld;
  }
  // The smallest parts, and the largest file that fits exactly.
  EXPECT_EQ(outer_sample(id, 1, 1).size(), 86u);
  EXPECT_EQ(outer_sample(id, 1024, 524288 - 84 - 1024).size(), 524288u);
}

// Sets a header field and stamps a fresh digest, so only the field's own check can object.
void set_and_restamp(SecureBytes& record, std::size_t offset, std::uint32_t value) {
  // The digest covers every byte but the last 32, so after the field changes it is recomputed over
  // exactly that span.
  store_u32_le(record.data() + offset, value);
  Digest digest{};
  ASSERT_TRUE(sha256(record.data(), record.size() - 32, digest));
  std::memcpy(record.data() + record.size() - 32, digest.data(), 32);
}

TEST(OuterRecordTest, EveryCheckRefusesItsFault) {
  const StoreIdBytes id = id_of(9);
  struct Case {
    const char* name;
    std::function<void(SecureBytes&)> change;
    OuterCheck expected;
  };
  // resize(51) is one byte short of the 52-byte header; setting byte 5 to 'C' turns the magic into
  // the inner record's "ZLMMRC03", which this parser refuses; a wrapped length of 383 gives
  // 52+383+300+32 = 767, which disagrees with the 768-byte record.
  const Case cases[] = {
      {"header cut short", [](SecureBytes& r) { r.resize(51); }, OuterCheck::truncated},
      {"magic", [](SecureBytes& r) { r[5] = 'C'; }, OuterCheck::magic},
      {"version", [](SecureBytes& r) { set_and_restamp(r, 8, 4); }, OuterCheck::version},
      {"identifier", [](SecureBytes& r) { r[12] ^= 0xff; }, OuterCheck::store_id},
      {"wrapped length 0", [](SecureBytes& r) { set_and_restamp(r, 44, 0); }, OuterCheck::wrapped_length},
      {"wrapped length 1025", [](SecureBytes& r) { set_and_restamp(r, 44, 1025); }, OuterCheck::wrapped_length},
      {"protected length 0", [](SecureBytes& r) { set_and_restamp(r, 48, 0); }, OuterCheck::protected_length},
      {"protected length over limit", [](SecureBytes& r) { set_and_restamp(r, 48, 524289); },
       OuterCheck::protected_length},
      {"lengths disagree with size", [](SecureBytes& r) { set_and_restamp(r, 44, 383); }, OuterCheck::total_length},
      {"trailing byte", [](SecureBytes& r) { r.push_back(0); }, OuterCheck::total_length},
      {"truncated by one", [](SecureBytes& r) { r.pop_back(); }, OuterCheck::total_length},
      {"wrapped secret changed", [](SecureBytes& r) { r[52] ^= 1; }, OuterCheck::digest},
      {"protected record changed", [](SecureBytes& r) { r[52 + 384 + 299] ^= 1; }, OuterCheck::digest},
      {"digest changed", [](SecureBytes& r) { r.back() ^= 1; }, OuterCheck::digest},
  };
  for (const Case& c : cases) {
    SecureBytes record = outer_sample(id);
    c.change(record);
    OuterRecordParts parts;
    EXPECT_EQ(parse_outer_record(record.data(), record.size(), id, parts), c.expected) << c.name;
  }
  const SecureBytes record = outer_sample(id);
  OuterRecordParts parts;
  // The same valid record under a neighbouring identifier fails on the identifier.
  EXPECT_EQ(parse_outer_record(record.data(), record.size(), id_of(10), parts), OuterCheck::store_id);
}

TEST(OuterRecordTest, AnySingleByteChangeIsRefused) {
  const StoreIdBytes id = id_of(9);
  const SecureBytes original = outer_sample(id, 384, 200);
  for (std::size_t i = 0; i < original.size(); ++i) {
    // Both the lowest and the highest bit of every byte are flipped, with no offsets skipped,
    // because the digest at the end covers the whole record before it.
    for (const std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
      SecureBytes record = original;
      record[i] ^= mask;
      OuterRecordParts parts;
      EXPECT_NE(parse_outer_record(record.data(), record.size(), id, parts), OuterCheck::ok) << "offset " << i;
    }
  }
}

}  // namespace
}  // namespace zolmen::matrix_rust_platform
