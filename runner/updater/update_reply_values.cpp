/*
 * Converts update records and service flags into the EncodableValue maps sent back over the
 * channel, and turns failed Results into error-code strings. Every map starts from Versioned, so
 * each reply carries the schema version. Fields go through Text or Unsigned, so text and number
 * conversion follow one rule everywhere. A text that fails the UTF-16 to UTF-8 conversion becomes
 * null instead of failing the whole reply.
 */
#include "update_reply_values.h"

#include <string>
#include <utility>

#include "utf8.h"

namespace zolmen::windows_updater {
namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;

constexpr std::int32_t kSchemaVersion = 1;

// Keys are always strings, matching the string keys the builders look up.
EncodableValue Key(const char* key) { return EncodableValue(std::string(key)); }

EncodableValue Text(const UpdateText& text) {
  std::string utf8;
  if (!Utf16ToUtf8(text, utf8)) return EncodableValue();  // an unpaired surrogate
  return EncodableValue(std::move(utf8));
}

// Going through int64 keeps values above 2147483647 positive; a cast to int32 would turn
// 4294967295 into -1.
EncodableValue Unsigned(std::uint32_t value) { return EncodableValue(static_cast<std::int64_t>(value)); }

// kSchemaVersion is int32, so the version goes out as a 32-bit integer.
EncodableMap Versioned() { return EncodableMap{{Key("schema_version"), EncodableValue(kSchemaVersion)}}; }

// Any phase value outside the four named here falls through to "absent".
const char* PhaseName(std::uint32_t phase) {
  switch (phase) {
    case durable_phase::kPartial:
      return "partial";
    case durable_phase::kVerified:
      return "verified";
    case durable_phase::kInstallerRequested:
      return "installerRequested";
    case durable_phase::kRevoked:
      return "revoked";
    default:
      return "absent";
  }
}

}  // namespace

EncodableValue CapabilityValue(const ServiceFlags& flags) {
  EncodableMap map = Versioned();
  // This entry is sent as true whatever the flags hold; the entries after it copy the flags one by
  // one.
  map[Key("compiled")] = EncodableValue(true);
  map[Key("runtime_configured")] = EncodableValue(flags.runtime_configured);
  map[Key("native_harness_passed")] = EncodableValue(flags.native_harness_passed);
  map[Key("win10_harness_passed")] = EncodableValue(flags.win10_harness_passed);
  map[Key("win11_harness_passed")] = EncodableValue(flags.win11_harness_passed);
  map[Key("wipe_hook_composed")] = EncodableValue(flags.wipe_hook_composed);
  map[Key("external_anti_rollback_composed")] = EncodableValue(flags.external_anti_rollback_composed);
  return EncodableValue(std::move(map));
}

EncodableValue PublicCapabilityValue(const ServiceFlags& flags) {
  EncodableMap map = Versioned();
  // The profile name is a fixed string, not taken from the flags.
  map[Key("profile")] = EncodableValue(std::string("public-signed-os-installed-floor-v1"));
  map[Key("configured")] = EncodableValue(flags.public_configured);
  // Neither holds for the public profile, whatever the composition says.
  map[Key("global_freshness_established")] = EncodableValue(false);
  map[Key("external_anti_rollback_composed")] = EncodableValue(false);
  return EncodableValue(std::move(map));
}

EncodableValue TicketValue(const UpdateText& ticket) {
  EncodableMap map = Versioned();
  map[Key("ticket")] = Text(ticket);
  return EncodableValue(std::move(map));
}

EncodableValue InstallerValue() {
  EncodableMap map = Versioned();
  // These are fixed values, independent of any result: the installer UI is reported opened and the
  // installation never completed.
  map[Key("installer_ui_opened")] = EncodableValue(true);
  map[Key("installation_completed")] = EncodableValue(false);
  return EncodableValue(std::move(map));
}

EncodableValue ManifestResponseValue(const ManifestResponse& response) {
  EncodableMap map = Versioned();
  map[Key("status_code")] = Unsigned(response.status_code);
  // Only the two headers the response record holds are sent, under lowercase names; a header that
  // fails conversion arrives as null.
  map[Key("headers")] = EncodableValue(EncodableMap{{Key("content-type"), Text(response.content_type)},
                                                    {Key("cache-control"), Text(response.cache_control)}});
  // The body bytes go out as a uint8 list, unchanged, for the application to parse.
  map[Key("body")] = EncodableValue(response.body);
  return EncodableValue(std::move(map));
}

EncodableValue HighWaterValue(const HighWater& high_water) {
  EncodableMap map = Versioned();
  // present is always true here; this function has no form for a missing high water.
  map[Key("present")] = EncodableValue(true);
  map[Key("release_id")] = Text(high_water.release_id);
  map[Key("sequence")] = Unsigned(high_water.sequence);
  map[Key("manifest_sha256")] = Text(high_water.manifest_sha256);
  return EncodableValue(std::move(map));
}

EncodableValue DurableStateValue(const DurableState& state) {
  EncodableMap map = Versioned();
  // The phase goes out as a name, not as its number, so the durable_phase values themselves never
  // reach the application.
  map[Key("phase")] = EncodableValue(std::string(PhaseName(state.phase)));
  // Only a real "absent" has no record; an unknown phase reads as absent but
  // keeps what the engine reported.
  if (state.phase == durable_phase::kAbsent) {
    map[Key("release_id")] = EncodableValue();
    map[Key("sequence")] = EncodableValue();
    map[Key("manifest_sha256")] = EncodableValue();
  } else {
    map[Key("release_id")] = Text(state.release_id);
    map[Key("sequence")] = Unsigned(state.sequence);
    map[Key("manifest_sha256")] = Text(state.manifest_sha256);
  }
  return EncodableValue(std::move(map));
}

EncodableValue VerificationValue(const VerifiedMsix& verified) {
  EncodableMap map = Versioned();
  map[Key("verification_id")] = Text(verified.verification_id);
  map[Key("release_id")] = Text(verified.release_id);
  map[Key("sequence")] = Unsigned(verified.sequence);
  map[Key("manifest_sha256")] = Text(verified.manifest_sha256);
  // The builder caps size_bytes at 4294967296, which fits int64 unchanged.
  map[Key("size_bytes")] = EncodableValue(static_cast<std::int64_t>(verified.size_bytes));
  map[Key("package_sha256")] = Text(verified.package_sha256);
  map[Key("package_identity")] = Text(verified.package_identity);
  map[Key("package_full_name")] = Text(verified.package_full_name);
  map[Key("package_version")] = Text(verified.package_version);
  map[Key("publisher")] = Text(verified.publisher);
  map[Key("certificate_sha256")] = Text(verified.certificate_sha256);
  map[Key("timestamp_certificate_sha256")] = Text(verified.timestamp_certificate_sha256);
  return EncodableValue(std::move(map));
}

const char* ErrorCodeFor(Result result) noexcept {
  static constexpr const char* kCodes[] = {
      "unavailable",      "invalid_configuration",
      "invalid_response", "authorization",
      "network",          "timeout",
      "cancelled",        "rollback",
      "filesystem",       "hash_mismatch",
      "package_identity", "authenticode",
      "timestamp",        "wipe_pending",
      "installer",
  };
  // For example, code 8 indexes kCodes[7], "rollback", while code 0 and codes of 16 or more give
  // "platform"; the table order must follow result_code.
  if (result.code >= 1 && result.code <= sizeof kCodes / sizeof kCodes[0]) return kCodes[result.code - 1];
  return "platform";
}

}  // namespace zolmen::windows_updater
