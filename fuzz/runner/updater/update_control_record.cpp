// The update engine's control record. Mode 0 decodes the input as the
// file's plaintext: a record that decodes follows the rules and encodes back
// to exactly those bytes, and a refused one leaves the default record. Mode
// 1 builds a record from input fields: it encodes exactly when an
// independent statement of the rules accepts it, and what is encoded decodes
// to the same record.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "updater/engine/control_record.h"

using namespace zolmen::windows_updater;
using namespace zolmen::windows_updater::engine;
using zolmen::SecureBytes;
using zolmen::fuzz::InputReader;

namespace {

// The sizes must match first, so std::equal never reads past the end of b.
bool SameBytes(const SecureBytes& a, const std::vector<std::uint8_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Texts of one to 512 UTF-16 units, none zero.
bool GoodText(const UpdateText& text) {
  if (text.empty() || text.size() > 512) return false;
  for (const wchar_t unit : text) {
    // The upper test can only hold where wchar_t is wider than 16 bits. Where it is 16 bits, only
    // zero units are refused here.
    if (unit == 0 || static_cast<std::uint32_t>(unit) > 0xFFFF) return false;
  }
  return true;
}

// Zero is kept for a sequence that is absent, and the top is 2147483647, the largest signed 32-bit
// value.
bool GoodSequence(std::uint32_t sequence) { return sequence >= 1 && sequence <= 0x7FFFFFFF; }

// Phase must be 1 to 5. The high-water fields must all be good when has_high_water is set, and all
// empty or zero otherwise. The state's release fields are required in phases 2 to 4 and must be
// empty in the rest. wipe_pending is accepted with either value.
bool Oracle(const ControlRecord& r) {
  const std::uint32_t phase = r.state.phase;
  if (phase < 1 || phase > 5) return false;
  if (r.has_high_water) {
    if (!GoodText(r.high_water.release_id) || !GoodSequence(r.high_water.sequence) ||
        !GoodText(r.high_water.manifest_sha256)) {
      return false;
    }
  } else if (!r.high_water.release_id.empty() || r.high_water.sequence != 0 || !r.high_water.manifest_sha256.empty()) {
    return false;
  }
  const bool release = phase == 2 || phase == 3 || phase == 4;
  if (release) {
    if (!GoodText(r.state.release_id) || !GoodSequence(r.state.sequence) || !GoodText(r.state.manifest_sha256)) {
      return false;
    }
  } else if (!r.state.release_id.empty() || r.state.sequence != 0 || !r.state.manifest_sha256.empty()) {
    return false;
  }
  const VerifiedMsix& c = r.candidate;
  const UpdateText* texts[] = {
      &c.verification_id, &c.package_sha256, &c.package_identity,   &c.package_full_name,
      &c.package_version, &c.publisher,      &c.certificate_sha256, &c.timestamp_certificate_sha256};
  // In phases 3 and 4 the candidate must be full and name the same release as the state: id,
  // sequence and manifest must all match, and its size must be 1 to 4294967296. In any other phase
  // every candidate field must be empty or zero.
  if (phase == 3 || phase == 4) {
    for (const UpdateText* text : texts) {
      if (!GoodText(*text)) return false;
    }
    return c.release_id == r.state.release_id && c.sequence == r.state.sequence &&
           c.manifest_sha256 == r.state.manifest_sha256 && c.size_bytes >= 1 && c.size_bytes <= 4294967296ull;
  }
  for (const UpdateText* text : texts) {
    if (!text->empty()) return false;
  }
  return c.release_id.empty() && c.sequence == 0 && c.manifest_sha256.empty() && c.size_bytes == 0;
}

// Kind 0xFF gives 513 units, one past the limit. Any other kind gives 0 to 7 raw 16-bit units, so
// both empty texts and texts holding zero units occur. For example, kind 0x0A gives 2 units.
UpdateText Text(InputReader& in) {
  const std::uint8_t kind = in.Byte();
  if (kind == 0xFF) return UpdateText(513, L'x');
  UpdateText text;
  const std::size_t units = kind % 8;
  for (std::size_t i = 0; i < units; ++i) text.push_back(static_cast<wchar_t>(in.Integer<std::uint16_t>()));
  return text;
}

// Picks an edge case (0, the largest good value, or one past it) or any 32-bit value.
std::uint32_t Sequence(InputReader& in) {
  switch (in.Byte() % 4) {
    case 0:
      return 0;
    case 1:
      return 0x7FFFFFFF;
    case 2:
      return 0x80000000u;
    default:
      return in.Integer<std::uint32_t>();
  }
}

ControlRecord Build(InputReader& in) {
  ControlRecord r;
  r.has_high_water = in.Bool();
  r.wipe_pending = in.Bool();
  // Fields are sometimes filled even when the flag or phase says they must be empty, so the oracle
  // also has records it must refuse.
  if (in.Bool() || r.has_high_water) {
    r.high_water.release_id = Text(in);
    r.high_water.sequence = Sequence(in);
    r.high_water.manifest_sha256 = Text(in);
  }
  r.state.phase = in.Byte() % 8;
  // When set, the candidate copies the state's release, so records in phases 3 and 4 can meet the
  // match rule.
  const bool same_release = in.Bool();
  if (in.Bool() || (r.state.phase >= 2 && r.state.phase <= 4)) {
    r.state.release_id = Text(in);
    r.state.sequence = Sequence(in);
    r.state.manifest_sha256 = Text(in);
  }
  if (in.Bool() || r.state.phase == 3 || r.state.phase == 4) {
    VerifiedMsix& c = r.candidate;
    c.verification_id = Text(in);
    c.release_id = same_release ? r.state.release_id : Text(in);
    c.sequence = same_release ? r.state.sequence : Sequence(in);
    c.manifest_sha256 = same_release ? r.state.manifest_sha256 : Text(in);
    // Gives 4294967296, the largest good size, or one past it. Otherwise it gives a 32-bit value,
    // which may be zero.
    c.size_bytes = in.Bool() ? 4294967296ull + in.Byte() % 2 : in.Integer<std::uint32_t>();
    for (UpdateText* text : {&c.package_sha256, &c.package_identity, &c.package_full_name, &c.package_version,
                             &c.publisher, &c.certificate_sha256, &c.timestamp_certificate_sha256}) {
      *text = Text(in);
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  if (in.Byte() % 2 == 0) {
    const std::vector<std::uint8_t> bytes = in.Rest();
    ControlRecord record;
    // Presetting phase 3 forces a refused decode to reset the record to phase 1 with no high
    // water.
    record.state.phase = 3;
    if (!DecodeControlRecord(bytes.data(), bytes.size(), record)) {
      FUZZ_CHECK(Oracle(record) && record.state.phase == 1 && !record.has_high_water);
      return 0;
    }
    FUZZ_CHECK(Oracle(record) && ControlRecordFollowsRules(record));
    SecureBytes again;
    FUZZ_CHECK(EncodeControlRecord(record, again));
    // Re-encoding must give the input bytes exactly, so each record has one encoding.
    FUZZ_CHECK(SameBytes(again, bytes));
    return 0;
  }
  const ControlRecord record = Build(in);
  SecureBytes bytes;
  const bool encoded = EncodeControlRecord(record, bytes);
  FUZZ_CHECK(encoded == Oracle(record));
  // The library's own rule check must agree with the oracle as well as with the encoder.
  FUZZ_CHECK(encoded == ControlRecordFollowsRules(record));
  if (!encoded) {
    FUZZ_CHECK(bytes.empty());
    return 0;
  }
  ControlRecord back;
  FUZZ_CHECK(DecodeControlRecord(bytes.data(), bytes.size(), back));
  SecureBytes again;
  FUZZ_CHECK(EncodeControlRecord(back, again));
  // The encoding of the decoded record must equal the first encoding, which covers fields that are
  // not compared one by one.
  FUZZ_CHECK(again == bytes);
  FUZZ_CHECK(back.state.release_id == record.state.release_id &&
             back.candidate.size_bytes == record.candidate.size_bytes);
  return 0;
}
