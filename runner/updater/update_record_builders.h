#pragma once
// Builds the update records from the method-channel values the application
// sends. Every rule is checked, in a fixed order, before anything reaches the
// update service; a value that breaks any rule yields nothing at all.
//
// Value rules shared by every record:
// - exact map: a map with exactly the named string keys, no more, no fewer;
// - text: a non-empty string of valid UTF-8, stored as UTF-16;
// - integer in a range: either codec width (32-bit values sign-extended),
//   within the inclusive range;
// - plain string: any string, empty included, used as its UTF-8 bytes.
#include <flutter/encodable_value.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "update_records.h"

namespace zolmen::windows_updater {

// The map when value is a map holding exactly these string keys; else null.
[[nodiscard]] const flutter::EncodableMap* ReadExactMap(const flutter::EncodableValue* value,
                                                        std::initializer_list<std::string_view> keys);

// Text: a non-empty string of valid UTF-8, converted to UTF-16.
[[nodiscard]] std::optional<UpdateText> ReadUpdateText(const flutter::EncodableValue* value);

// An integer of either codec width within [minimum, maximum].
[[nodiscard]] std::optional<std::int64_t> ReadIntegerInRange(const flutter::EncodableValue* value, std::int64_t minimum,
                                                             std::int64_t maximum);

// The "release" argument.
[[nodiscard]] std::optional<ReleaseRecord> BuildReleaseRecord(const flutter::EncodableValue* value);

// The "authorization" argument.
[[nodiscard]] std::optional<UpdateAuthorization> BuildUpdateAuthorization(const flutter::EncodableValue* value);

// The "expected" or "next" argument.
[[nodiscard]] std::optional<HighWater> BuildHighWater(const flutter::EncodableValue* value);

// The whole argument of "publicDownloadAndVerify": "release", "seed_sha256",
// "published_at" and "expires_at".
[[nodiscard]] std::optional<PublicReleaseRequest> BuildPublicReleaseRequest(const flutter::EncodableValue* arguments);

// The "ticket" argument: text of exactly 44 UTF-16 code units beginning with
// "public_msix_".
[[nodiscard]] std::optional<UpdateText> ReadPublicTicket(const flutter::EncodableValue* value);

// An authorization's expiry, YYYY-MM-DDTHH:MM:SS.fffZ or with six fraction
// digits, as whole seconds since 1970-01-01T00:00:00Z. The date must survive
// the system's conversion to a file time and back unchanged, and must not lie
// before 1970.
[[nodiscard]] std::optional<std::uint64_t> ParseExpiresAt(std::string_view text);

// The candidate that "presentInstaller" names: the verification id and the
// release's own fields.
[[nodiscard]] VerifiedMsix MakeVerifiedMsix(UpdateText verification_id, const ReleaseRecord& release);

}  // namespace zolmen::windows_updater
