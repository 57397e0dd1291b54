#pragma once
// A release configuration: the one "key = value" file from which a build's
// compiled-in configuration comes (the configure step reads it through
// ZOLMEN_RELEASE_CONFIGURATION). It holds the readiness pins, the update
// engine's origin and publisher, the public profile's values and the update
// service's flags; its rules are the shared table (configuration_rules.h).
// Plain data and plain text, free of Windows headers.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "readiness_pins.h"

namespace zolmen::release {

enum class ConfigurationKind { release, test };

// Present exactly when the configuration gives an origin host: the build
// then composes the update engine.
struct UpdaterValues {
  std::string origin_host;
  std::uint16_t connection_port = 0;  // 0: not given, the standard 443
  std::string origin_key_pin;         // empty: not pinned
  std::string publisher;
};

// Present exactly when the configuration gives the public group: the build
// then composes the public profile.
struct PublicProfileValues {
  std::string seed_sha256;
  std::string certificate_sha256;
  std::string publisher;
  std::string package_family_name;
};

// The update service's seven flags, in their order.
struct CompositionFlags {
  bool runtime_configured = false;
  bool native_harness_passed = false;
  bool win10_harness_passed = false;
  bool win11_harness_passed = false;
  bool wipe_hook_composed = false;
  bool external_anti_rollback_composed = false;
  bool public_configured = false;
};

struct ReleaseConfiguration {
  ConfigurationKind kind = ConfigurationKind::test;
  readiness::ReadinessPinSet pins;
  std::optional<UpdaterValues> updater;
  std::optional<PublicProfileValues> public_profile;
  CompositionFlags flags;
};

struct ConfigurationResult {
  ReleaseConfiguration configuration;
  std::string error;  // empty on success; names the field, or the line when no field can be read
};

// The pins the release tool computes when it attests a release.
inline constexpr std::array<std::string_view, 3> kAttestedPins = {"keyring_sha256", "signer_key_sha256",
                                                                  "receipt_sha256"};

enum class Completion {
  complete,              // every rule of the table
  awaiting_attestation,  // the attested pins must be absent, and are left at their defaults
};

[[nodiscard]] ConfigurationResult ReadReleaseConfiguration(std::string_view text,
                                                           Completion completion = Completion::complete);

// Every given field, one line each in table order; reading the text back
// gives the same configuration.
[[nodiscard]] std::string WriteReleaseConfiguration(const ReleaseConfiguration& configuration);

// The lines that complete a configuration awaiting attestation: the
// attested pins of `pins`.
[[nodiscard]] std::string AttestedPinLines(const readiness::ReadinessPinSet& pins);

}  // namespace zolmen::release
