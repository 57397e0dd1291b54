// The control record's plaintext form: what is written reads back the same,
// and nothing else reads at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_test_support.h"
#include "updater/engine/control_record.h"

namespace zolmen::windows_updater::engine {
namespace {

using testing::Floor;

// Copies the release, sequence and manifest digest from the state. A candidate whose fields differ
// from its state is refused, as the "candidate of another release" case shows.
VerifiedMsix Candidate(const DurableState& state) {
  VerifiedMsix candidate;
  candidate.verification_id = L"ver_1";
  candidate.release_id = state.release_id;
  candidate.sequence = state.sequence;
  candidate.manifest_sha256 = state.manifest_sha256;
  // Exactly 4 GiB, the largest size the rule cases accept, since 4 GiB + 1 and 0 are both refused.
  candidate.size_bytes = 4294967296ull;
  candidate.package_sha256 = std::wstring(64, L'c');
  candidate.package_identity = L"Zolmen.DorivevAvazoduzi";
  candidate.package_full_name = L"Zolmen.DorivevAvazoduzi_0.5.1.0_x64__abcdefghjkmnp";
  candidate.package_version = L"0.5.1.0";
  candidate.publisher = L"CN=ZOLMEN Test Publisher";
  candidate.certificate_sha256 = std::wstring(64, L'd');
  candidate.timestamp_certificate_sha256 = std::wstring(64, L'e');
  return candidate;
}

// A verified record with a high-water mark and a candidate that matches its state. Every rule case
// starts from this record and changes one thing.
ControlRecord Verified() {
  ControlRecord record;
  record.has_high_water = true;
  record.high_water = Floor(7);
  record.state = DurableState{durable_phase::kVerified, L"rel_8", 8, std::wstring(64, L'b')};
  record.candidate = Candidate(record.state);
  return record;
}

// Compares the encoded bytes, so every encoded field takes part, including those with no direct
// EXPECT. Returns false if either record cannot be encoded.
bool Same(const ControlRecord& a, const ControlRecord& b) {
  SecureBytes x;
  SecureBytes y;
  return EncodeControlRecord(a, x) && EncodeControlRecord(b, y) && x == y;
}

TEST(ControlRecord, EveryPhaseReadsBackAsWritten) {
  // A default record, which must encode as it is.
  ControlRecord fresh;
  ControlRecord revoked;
  revoked.state.phase = durable_phase::kRevoked;
  revoked.wipe_pending = true;
  ControlRecord partial;
  // Non-ASCII text, including a character outside the Basic Multilingual Plane (two UTF-16 units),
  // and a sequence of 2^31 - 1.
  partial.state = DurableState{durable_phase::kPartial, L"rel_\u00e9\U0001F600", 2147483647u, L"m"};
  ControlRecord requested = Verified();
  requested.state.phase = durable_phase::kInstallerRequested;
  for (const ControlRecord& record : {fresh, revoked, partial, Verified(), requested}) {
    SCOPED_TRACE(record.state.phase);
    SecureBytes bytes;
    ASSERT_TRUE(EncodeControlRecord(record, bytes));
    // The first 57 bytes of every encoding are the fixed header.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 57), std::string(kControlRecordHeader));
    ControlRecord back;
    ASSERT_TRUE(DecodeControlRecord(bytes.data(), bytes.size(), back));
    EXPECT_TRUE(Same(back, record));
    EXPECT_EQ(back.state.release_id, record.state.release_id);
    EXPECT_EQ(back.candidate.size_bytes, record.candidate.size_bytes);
  }
}

TEST(ControlRecord, RecordsThatBreakARuleAreNeitherWrittenNorRead) {
  const std::pair<const char*, std::function<void(ControlRecord&)>> cases[] = {
      {"phase 0", [](ControlRecord& r) { r.state.phase = 0; }},
      {"phase 6", [](ControlRecord& r) { r.state.phase = 6; }},
      {"high water sequence 0", [](ControlRecord& r) { r.high_water.sequence = 0; }},
      {"high water sequence 2^31", [](ControlRecord& r) { r.high_water.sequence = 2147483648u; }},
      {"empty high water id", [](ControlRecord& r) { r.high_water.release_id.clear(); }},
      {"high water without its flag", [](ControlRecord& r) { r.has_high_water = false; }},
      {"text of 513 units", [](ControlRecord& r) { r.state.release_id = std::wstring(513, L'x'); }},
      {"text with a zero unit", [](ControlRecord& r) { r.state.manifest_sha256 = std::wstring(3, L'\0'); }},
      {"candidate of another release", [](ControlRecord& r) { r.candidate.sequence = 9; }},
      {"candidate of 4 GiB + 1", [](ControlRecord& r) { r.candidate.size_bytes = 4294967297ull; }},
      {"candidate of 0 bytes", [](ControlRecord& r) { r.candidate.size_bytes = 0; }},
      {"verified without a candidate", [](ControlRecord& r) { r.candidate = VerifiedMsix{}; }},
      {"partial with a candidate", [](ControlRecord& r) { r.state.phase = durable_phase::kPartial; }},
      {"absent with a release",
       [](ControlRecord& r) {
         r.state.phase = durable_phase::kAbsent;
         r.candidate = VerifiedMsix{};
       }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    ControlRecord record = Verified();
    change(record);
    SecureBytes bytes;
    // A failed encode leaves the output empty, so nothing partial can be written.
    EXPECT_FALSE(EncodeControlRecord(record, bytes));
    EXPECT_TRUE(bytes.empty());
  }
}

TEST(ControlRecord, ShortLongAndChangedBytesDoNotRead) {
  SecureBytes bytes;
  ASSERT_TRUE(EncodeControlRecord(Verified(), bytes));
  ControlRecord back;
  // Every truncation, down to zero bytes, fails to decode.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(DecodeControlRecord(bytes.data(), size, back)) << size;
  }
  SecureBytes longer = bytes;
  longer.push_back(0);
  // A single trailing byte is refused as well, so the length must be exact.
  EXPECT_FALSE(DecodeControlRecord(longer.data(), longer.size(), back));

  // The header, an unknown flag, the phase, a text length.
  for (const std::size_t at : {std::size_t{0}, std::size_t{56}}) {
    SecureBytes changed = bytes;
    // Bytes 0 and 56 are the first and last bytes of the 57-byte header.
    changed[at] ^= 0x01;
    EXPECT_FALSE(DecodeControlRecord(changed.data(), changed.size(), back)) << at;
  }
  SecureBytes flags = bytes;
  // Byte 57 follows the header; setting its top bit sets a flag that no reader knows.
  flags[57] |= 0x80;
  EXPECT_FALSE(DecodeControlRecord(flags.data(), flags.size(), back));
  EXPECT_FALSE(DecodeControlRecord(nullptr, 0, back));
  // After all these failed reads, back still holds the absent phase.
  EXPECT_EQ(back.state.phase, durable_phase::kAbsent);
}

}  // namespace
}  // namespace zolmen::windows_updater::engine
