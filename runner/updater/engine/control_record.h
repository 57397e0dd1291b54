#pragma once
// The engine's control record: the anti-rollback high water, the phase of
// the update cycle with its release, the verified candidate, and whether a
// remote wipe still has files to delete. Stored DPAPI-protected as
// "control-v2.dpapi"; this is only its plaintext form, a plain function
// pair over bytes with one rule set for both directions, so that nothing is
// written that could not be read back.
#include <zolmen/secure_bytes.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/update_records.h"

namespace zolmen::windows_updater::engine {

// The record's first bytes: names the record and its version.
inline constexpr std::string_view kControlRecordHeader = "app.zolmen.dizozuzazez/windows_website_updater_control_v2";
static_assert(kControlRecordHeader.size() == 57);

// Every text field: 1 to this many UTF-16 units, none of them zero.
inline constexpr std::size_t kMaxControlTextUnits = 512;

struct ControlRecord {
  // Absent until the first advance.
  bool has_high_water = false;
  HighWater high_water;
  // Phase absent and revoked carry no release; the others carry the release
  // the cycle is about.
  DurableState state;
  // Filled exactly while the phase is verified or installerRequested, for
  // the release of `state`.
  VerifiedMsix candidate;
  // A remote wipe could not delete everything; it is finished at next use.
  bool wipe_pending = false;
};

[[nodiscard]] bool ControlRecordFollowsRules(const ControlRecord& record) noexcept;

// Replaces `out` with the encoded record; false (and `out` empty) when the
// record breaks a rule or memory runs out.
[[nodiscard]] bool EncodeControlRecord(const ControlRecord& record, SecureBytes& out) noexcept;

// False (and `out` a default record) for anything EncodeControlRecord would
// not have written, to the last byte.
[[nodiscard]] bool DecodeControlRecord(const std::uint8_t* data, std::size_t size, ControlRecord& out) noexcept;

}  // namespace zolmen::windows_updater::engine
