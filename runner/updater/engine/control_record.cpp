/*
 * Encodes and decodes the control record as bytes: the header text, a flags byte, the optional
 * high water, the phase, then release and candidate fields only for the phases that carry them.
 * Writer and Reader do the byte work in little-endian order, and Write and Read walk the fields in
 * the same order. Both directions apply ControlRecordFollowsRules, so a decoded record is always
 * one that could have been encoded, with no byte left over.
 */
#include "updater/engine/control_record.h"

#include <new>

namespace zolmen::windows_updater::engine {
namespace {

// Bits of the flags byte that follows the header; Read refuses a byte with any other bit set.
constexpr std::uint8_t kHasHighWater = 0x01;
constexpr std::uint8_t kWipePending = 0x02;
constexpr std::uint8_t kKnownFlags = kHasHighWater | kWipePending;
// Sequences run from 1 up to this value.
constexpr std::uint32_t kMaxSequence = 2147483647u;
// A candidate package may be from 1 byte up to this size, inclusive.
constexpr std::uint64_t kMaxPackageSize = 4294967296ull;

// The 16-bit limit keeps each unit exact in Writer's two-byte form.
bool IsText(const UpdateText& text) noexcept {
  if (text.empty() || text.size() > kMaxControlTextUnits) return false;
  for (const wchar_t unit : text) {
    // Beyond 16 bits only where wchar_t is wider (the native fuzz build).
    if (unit == 0 || (static_cast<std::uint32_t>(unit) >> 16) != 0) return false;
  }
  return true;
}

bool IsSequence(std::uint32_t sequence) noexcept { return sequence >= 1 && sequence <= kMaxSequence; }

// Phases partial, verified and installerRequested carry a release; for every other phase the
// release fields must be empty.
bool CarriesRelease(std::uint32_t phase) noexcept {
  return phase == durable_phase::kPartial || phase == durable_phase::kVerified ||
         phase == durable_phase::kInstallerRequested;
}

bool CarriesCandidate(std::uint32_t phase) noexcept {
  return phase == durable_phase::kVerified || phase == durable_phase::kInstallerRequested;
}

// Empty means every field at its default, so a part that Write leaves out holds nothing that Read
// could not give back.
bool IsEmpty(const HighWater& high) noexcept {
  return high.release_id.empty() && high.sequence == 0 && high.manifest_sha256.empty();
}

bool IsEmpty(const DurableState& state) noexcept {
  return state.release_id.empty() && state.sequence == 0 && state.manifest_sha256.empty();
}

bool IsEmpty(const VerifiedMsix& candidate) noexcept {
  return candidate.verification_id.empty() && candidate.release_id.empty() && candidate.sequence == 0 &&
         candidate.manifest_sha256.empty() && candidate.size_bytes == 0 && candidate.package_sha256.empty() &&
         candidate.package_identity.empty() && candidate.package_full_name.empty() &&
         candidate.package_version.empty() && candidate.publisher.empty() && candidate.certificate_sha256.empty() &&
         candidate.timestamp_certificate_sha256.empty();
}

// The candidate must name the same release, sequence and manifest digest as the state it belongs
// to, and must have every text field filled.
bool CandidateFollowsRules(const VerifiedMsix& candidate, const DurableState& state) noexcept {
  return IsText(candidate.verification_id) && candidate.release_id == state.release_id &&
         candidate.sequence == state.sequence && candidate.manifest_sha256 == state.manifest_sha256 &&
         candidate.size_bytes >= 1 && candidate.size_bytes <= kMaxPackageSize && IsText(candidate.package_sha256) &&
         IsText(candidate.package_identity) && IsText(candidate.package_full_name) &&
         IsText(candidate.package_version) && IsText(candidate.publisher) && IsText(candidate.certificate_sha256) &&
         IsText(candidate.timestamp_certificate_sha256);
}

// Appends without checking; EncodeControlRecord applies the rules first. U32(0x01020304) appends
// 04 03 02 01.
class Writer {
 public:
  explicit Writer(SecureBytes& out) : out_(out) {}
  void Byte(std::uint8_t value) { out_.push_back(value); }
  void U32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  void U64(std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  // A two-byte unit count, then each unit low byte first. Only the count's low 16 bits are
  // written, which holds because IsText caps texts at kMaxControlTextUnits.
  void Text(const UpdateText& text) {
    const auto units = static_cast<std::uint32_t>(text.size());
    out_.push_back(static_cast<std::uint8_t>(units));
    out_.push_back(static_cast<std::uint8_t>(units >> 8));
    for (const wchar_t unit : text) {
      out_.push_back(static_cast<std::uint8_t>(unit));
      out_.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(unit) >> 8));
    }
  }

 private:
  SecureBytes& out_;
};

// Reads from a borrowed buffer, advancing at_. Each call checks the remaining length first, so no
// read goes past size_.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
  [[nodiscard]] bool Byte(std::uint8_t& value) noexcept {
    if (left() < 1) return false;
    value = data_[at_++];
    return true;
  }
  [[nodiscard]] bool U32(std::uint32_t& value) noexcept {
    if (left() < 4) return false;
    value = 0;
    // Builds the value from the last byte down, so bytes 04 03 02 01 give 0x01020304, matching
    // Writer.
    for (int i = 3; i >= 0; --i) value = (value << 8) | data_[at_ + static_cast<std::size_t>(i)];
    at_ += 4;
    return true;
  }
  [[nodiscard]] bool U64(std::uint64_t& value) noexcept {
    if (left() < 8) return false;
    value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | data_[at_ + static_cast<std::size_t>(i)];
    at_ += 8;
    return true;
  }
  // The text's own rules are checked with the record's.
  [[nodiscard]] bool Text(UpdateText& text) {
    if (left() < 2) return false;
    const std::size_t units = data_[at_] | (static_cast<std::size_t>(data_[at_ + 1]) << 8);
    at_ += 2;
    // The count is bounded before reserving, so a damaged length can never ask for more than
    // kMaxControlTextUnits units.
    if (units > kMaxControlTextUnits || left() < 2 * units) return false;
    text.clear();
    text.reserve(units);
    for (std::size_t i = 0; i < units; ++i, at_ += 2) {
      text.push_back(static_cast<wchar_t>(data_[at_] | (data_[at_ + 1] << 8)));
    }
    return true;
  }
  // Consumes bytes as it compares; after a mismatch the position is left mid-header, which does no
  // harm because Read then gives up.
  [[nodiscard]] bool Expect(std::string_view bytes) noexcept {
    if (left() < bytes.size()) return false;
    for (const char c : bytes) {
      if (data_[at_++] != static_cast<std::uint8_t>(c)) return false;
    }
    return true;
  }
  // Any trailing byte after the last field makes the decode fail.
  [[nodiscard]] bool AtEnd() const noexcept { return at_ == size_; }

 private:
  std::size_t left() const noexcept { return size_ - at_; }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The flags decide whether high-water bytes follow, and the phase decides which release and
// candidate groups follow. The phase itself is only range-checked afterwards, by the rules.
bool Read(Reader& in, ControlRecord& record) {
  std::uint8_t flags = 0;
  if (!in.Expect(kControlRecordHeader) || !in.Byte(flags) || (flags & ~kKnownFlags) != 0) return false;
  record.has_high_water = (flags & kHasHighWater) != 0;
  record.wipe_pending = (flags & kWipePending) != 0;
  if (record.has_high_water) {
    if (!in.Text(record.high_water.release_id) || !in.U32(record.high_water.sequence) ||
        !in.Text(record.high_water.manifest_sha256)) {
      return false;
    }
  }
  if (!in.U32(record.state.phase)) return false;
  if (CarriesRelease(record.state.phase)) {
    if (!in.Text(record.state.release_id) || !in.U32(record.state.sequence) || !in.Text(record.state.manifest_sha256)) {
      return false;
    }
  }
  if (CarriesCandidate(record.state.phase)) {
    VerifiedMsix& c = record.candidate;
    if (!in.Text(c.verification_id) || !in.Text(c.release_id) || !in.U32(c.sequence) || !in.Text(c.manifest_sha256) ||
        !in.U64(c.size_bytes) || !in.Text(c.package_sha256) || !in.Text(c.package_identity) ||
        !in.Text(c.package_full_name) || !in.Text(c.package_version) || !in.Text(c.publisher) ||
        !in.Text(c.certificate_sha256) || !in.Text(c.timestamp_certificate_sha256)) {
      return false;
    }
  }
  return in.AtEnd() && ControlRecordFollowsRules(record);
}

// Emits exactly the fields that Read expects for the same flags and phase.
void Write(Writer& out, const ControlRecord& record) {
  for (const char c : kControlRecordHeader) out.Byte(static_cast<std::uint8_t>(c));
  out.Byte(static_cast<std::uint8_t>((record.has_high_water ? kHasHighWater : 0) |
                                     (record.wipe_pending ? kWipePending : 0)));
  if (record.has_high_water) {
    out.Text(record.high_water.release_id);
    out.U32(record.high_water.sequence);
    out.Text(record.high_water.manifest_sha256);
  }
  out.U32(record.state.phase);
  if (CarriesRelease(record.state.phase)) {
    out.Text(record.state.release_id);
    out.U32(record.state.sequence);
    out.Text(record.state.manifest_sha256);
  }
  if (CarriesCandidate(record.state.phase)) {
    const VerifiedMsix& c = record.candidate;
    out.Text(c.verification_id);
    out.Text(c.release_id);
    out.U32(c.sequence);
    out.Text(c.manifest_sha256);
    out.U64(c.size_bytes);
    out.Text(c.package_sha256);
    out.Text(c.package_identity);
    out.Text(c.package_full_name);
    out.Text(c.package_version);
    out.Text(c.publisher);
    out.Text(c.certificate_sha256);
    out.Text(c.timestamp_certificate_sha256);
  }
}

}  // namespace

// One rule set for both directions. The high-water fields are filled exactly when its flag is set,
// and the phase lies from kAbsent to kRevoked. Release fields are filled exactly for the phases
// that carry them, and the candidate exactly for verified and installerRequested.
bool ControlRecordFollowsRules(const ControlRecord& record) noexcept {
  if (record.has_high_water) {
    const HighWater& high = record.high_water;
    if (!IsText(high.release_id) || !IsSequence(high.sequence) || !IsText(high.manifest_sha256)) return false;
  } else if (!IsEmpty(record.high_water)) {
    return false;
  }
  const DurableState& state = record.state;
  if (state.phase < durable_phase::kAbsent || state.phase > durable_phase::kRevoked) return false;
  if (CarriesRelease(state.phase)) {
    if (!IsText(state.release_id) || !IsSequence(state.sequence) || !IsText(state.manifest_sha256)) return false;
  } else if (!IsEmpty(state)) {
    return false;
  }
  return CarriesCandidate(state.phase) ? CandidateFollowsRules(record.candidate, state) : IsEmpty(record.candidate);
}

// `out` is wiped and cleared first, so a failure never leaves an earlier encoding behind. The
// rules are checked before any byte is written.
bool EncodeControlRecord(const ControlRecord& record, SecureBytes& out) noexcept {
  Wipe(out);
  out.clear();
  if (!ControlRecordFollowsRules(record)) return false;
  try {
    Writer writer(out);
    Write(writer, record);
    return true;
  } catch (const std::bad_alloc&) {
    Wipe(out);
    out.clear();
    return false;
  }
}

// Decodes into a local record and moves it into `out` only on success, so `out` is the default
// record on every failure. A null pointer is refused even when size is zero.
bool DecodeControlRecord(const std::uint8_t* data, std::size_t size, ControlRecord& out) noexcept {
  out = ControlRecord{};
  if (data == nullptr) return false;
  try {
    Reader reader(data, size);
    ControlRecord record;
    if (!Read(reader, record)) return false;
    out = std::move(record);
    return true;
  } catch (const std::bad_alloc&) {
    out = ControlRecord{};
    return false;
  }
}

}  // namespace zolmen::windows_updater::engine
