/*
 * Converts between configuration text and ReleaseConfiguration. Reading first runs the rule
 * table's checks, then copies the checked values into the pins, the optional updater and
 * public-profile blocks, and the flags. Writing emits "key = value" lines from the same structure.
 * TextPins and FlagFields pair field names with member pointers, so reading, writing and
 * AttestedPinLines share one list and one order. AttestedPinLines gives only the three computed
 * pins, which the attest command appends to the author's text and reads back.
 */
#include "release_configuration.h"

#include <vector>

#include "configuration_rules.h"

namespace zolmen::release {
namespace {

using readiness::ReadinessPinSet;

// Every text pin with its field name, in table order.
template <typename Pins>
auto TextPins(Pins& pins) {
  using Text = decltype(&pins.receipt_sha256);
  // The template takes both const and non-const pin sets. With a const set, Text is a pointer to
  // const, which lets the writers use the list read-only. The array size must match the entry
  // count.
  return std::array<std::pair<std::string_view, Text>, 12>{{
      {"receipt_sha256", &pins.receipt_sha256},
      {"source_commit", &pins.source_commit},
      {"source_tree", &pins.source_tree},
      {"toolchain_manifest_sha256", &pins.toolchain_manifest_sha256},
      {"sqlcipher_dll_sha256", &pins.sqlcipher_dll_sha256},
      {"sqlcipher_module_sha256", &pins.sqlcipher_module_sha256},
      {"harness_executable_sha256", &pins.harness_executable_sha256},
      {"keyring_sha256", &pins.keyring_sha256},
      {"signer_key_sha256", &pins.signer_key_sha256},
      {"package_full_name", &pins.package_full_name},
      {"application_user_model_id", &pins.application_user_model_id},
      {"package_version", &pins.package_version},
  }};
}

// This is the same pairing as TextPins, for the seven flags.
template <typename Flags>
auto FlagFields(Flags& flags) {
  using Flag = decltype(&flags.runtime_configured);
  return std::array<std::pair<std::string_view, Flag>, 7>{{
      {"flag_runtime_configured", &flags.runtime_configured},
      {"flag_native_harness_passed", &flags.native_harness_passed},
      {"flag_win10_harness_passed", &flags.win10_harness_passed},
      {"flag_win11_harness_passed", &flags.win11_harness_passed},
      {"flag_wipe_hook_composed", &flags.wipe_hook_composed},
      {"flag_external_anti_rollback_composed", &flags.external_anti_rollback_composed},
      {"flag_public_configured", &flags.public_configured},
  }};
}

// A decimal the table's rules have already accepted.
std::uint32_t Number(const std::string& text) {
  // Nothing is validated here: digits and range are left to the rules. For "42": 0*10+4 = 4, then
  // 4*10+2 = 42. An absent field reads as empty text and yields 0.
  std::uint32_t value = 0;
  for (const char c : text) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  return value;
}

}  // namespace

ConfigurationResult ReadReleaseConfiguration(std::string_view text, Completion completion) {
  ConfigurationResult result;
  std::vector<std::string_view> left_out;
  // While awaiting attestation, the three pins in kAttestedPins must be absent and are exempt from
  // every rule.
  if (completion == Completion::awaiting_attestation) left_out.assign(kAttestedPins.begin(), kAttestedPins.end());
  CheckedFields checked = CheckConfigurationText(ReleaseConfigurationRules(), text, left_out);
  // On a broken rule only the error is returned, and the configuration stays default-constructed.
  if (!checked.error.empty()) {
    result.error = std::move(checked.error);
    return result;
  }
  // A field that was not given, whether optional or left out, reads as empty text.
  const auto value = [&checked](std::string_view field) -> std::string {
    const auto found = checked.values.find(field);
    return found == checked.values.end() ? std::string() : found->second;
  };
  const auto given = [&checked](std::string_view field) { return checked.values.count(field) != 0; };

  ReleaseConfiguration& configuration = result.configuration;
  // Any value other than "release" reads as a test configuration.
  configuration.kind = value("configuration") == "release" ? ConfigurationKind::release : ConfigurationKind::test;
  ReadinessPinSet& pins = configuration.pins;
  // enabled is set to true regardless of the text, even though WriteReleaseConfiguration emits it.
  pins.enabled = true;
  pins.receipt_sequence = static_cast<std::int32_t>(Number(value("receipt_sequence")));
  pins.key_slot = static_cast<std::int32_t>(Number(value("key_slot")));
  for (const auto& [field, member] : TextPins(pins)) *member = value(field);
  // The updater block exists only when updater_origin_host is given. An absent port or key pin
  // reads as 0 or empty text.
  if (given("updater_origin_host")) {
    UpdaterValues& updater = configuration.updater.emplace();
    updater.origin_host = value("updater_origin_host");
    updater.connection_port = static_cast<std::uint16_t>(Number(value("updater_connection_port")));
    updater.origin_key_pin = value("updater_origin_key_pin");
    updater.publisher = value("updater_publisher");
  }
  if (given("public_seed_sha256")) {
    PublicProfileValues& profile = configuration.public_profile.emplace();
    profile.seed_sha256 = value("public_seed_sha256");
    profile.certificate_sha256 = value("public_certificate_sha256");
    profile.publisher = value("public_publisher");
    profile.package_family_name = value("public_package_family_name");
  }
  // A flag is true only for the exact text "true".
  for (const auto& [field, member] : FlagFields(configuration.flags)) *member = value(field) == "true";
  return result;
}

std::string WriteReleaseConfiguration(const ReleaseConfiguration& configuration) {
  std::string text;
  const auto line = [&text](std::string_view key, std::string_view value) {
    text.append(key).append(" = ").append(value).push_back('\n');
  };
  // Lines are written in the order configuration, enabled, receipt_sequence, key_slot, the text
  // pins, the updater block, the public profile, then the flags.
  line("configuration", configuration.kind == ConfigurationKind::release ? "release" : "test");
  const ReadinessPinSet& pins = configuration.pins;
  line("enabled", pins.enabled ? "true" : "false");
  line("receipt_sequence", std::to_string(pins.receipt_sequence));
  line("key_slot", std::to_string(pins.key_slot));
  for (const auto& [field, member] : TextPins(pins)) line(field, *member);
  if (configuration.updater) {
    const UpdaterValues& updater = *configuration.updater;
    line("updater_origin_host", updater.origin_host);
    // A zero port and an empty key pin are left out, which reading turns back into 0 and empty
    // text.
    if (updater.connection_port != 0) line("updater_connection_port", std::to_string(updater.connection_port));
    if (!updater.origin_key_pin.empty()) line("updater_origin_key_pin", updater.origin_key_pin);
    line("updater_publisher", updater.publisher);
  }
  if (configuration.public_profile) {
    const PublicProfileValues& profile = *configuration.public_profile;
    line("public_seed_sha256", profile.seed_sha256);
    line("public_certificate_sha256", profile.certificate_sha256);
    line("public_publisher", profile.publisher);
    line("public_package_family_name", profile.package_family_name);
  }
  for (const auto& [field, member] : FlagFields(configuration.flags)) line(field, *member ? "true" : "false");
  return text;
}

// The outer loop runs over TextPins, so lines come out in table order rather than in kAttestedPins
// order.
std::string AttestedPinLines(const ReadinessPinSet& pins) {
  std::string text;
  for (const auto& [field, member] : TextPins(pins)) {
    for (const std::string_view attested : kAttestedPins) {
      if (field == attested) text.append(field).append(" = ").append(*member).push_back('\n');
    }
  }
  return text;
}

}  // namespace zolmen::release
