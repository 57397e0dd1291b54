/*
 * Validates a pin set field by field. BrokenPinField walks the fields in declaration order and
 * names the first one that breaks its rule, PinSetIsComplete adds the receipt digest on top of
 * that, and IsPackageNameText gives the character rule used for both package texts.
 */
#include "readiness_pins.h"

#include <zolmen/lower_hex.h>

namespace zolmen::readiness {
namespace {

// These lengths count lower-case hex characters: 40 for the source commit and tree, and 64 for
// each SHA-256 digest.
constexpr std::size_t kRevisionLength = 40;
constexpr std::size_t kDigestLength = 64;
constexpr std::size_t kMaxPackageNameLength = 256;

bool IsPackageNameCharacter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '+' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

bool IsPackageNameText(std::string_view text) noexcept {
  if (text.empty() || text.size() > kMaxPackageNameLength) return false;
  // Each char is compared against ASCII ranges, so any byte of a multibyte UTF-8 character is
  // refused.
  for (const char c : text) {
    if (!IsPackageNameCharacter(c)) return false;
  }
  return true;
}

std::string_view BrokenPinField(const ReadinessPinSet& pins) noexcept {
  if (!pins.enabled) return "enabled";
  if (pins.receipt_sequence <= 0) return "receipt_sequence";
  if (pins.key_slot <= 0) return "key_slot";
  if (!IsLowerHexText(pins.source_commit, kRevisionLength)) return "source_commit";
  if (!IsLowerHexText(pins.source_tree, kRevisionLength)) return "source_tree";
  if (!IsLowerHexText(pins.toolchain_manifest_sha256, kDigestLength)) return "toolchain_manifest_sha256";
  if (!IsLowerHexText(pins.sqlcipher_dll_sha256, kDigestLength)) return "sqlcipher_dll_sha256";
  // The module digest must also equal the dll digest. A set where the two differ in one character
  // reports this field, even if a later field is broken too.
  if (!IsLowerHexText(pins.sqlcipher_module_sha256, kDigestLength) ||
      pins.sqlcipher_module_sha256 != pins.sqlcipher_dll_sha256) {
    return "sqlcipher_module_sha256";
  }
  if (!IsLowerHexText(pins.harness_executable_sha256, kDigestLength)) return "harness_executable_sha256";
  if (!IsLowerHexText(pins.keyring_sha256, kDigestLength)) return "keyring_sha256";
  if (!IsLowerHexText(pins.signer_key_sha256, kDigestLength)) return "signer_key_sha256";
  if (!IsPackageNameText(pins.package_full_name)) return "package_full_name";
  if (!IsPackageNameText(pins.application_user_model_id)) return "application_user_model_id";
  if (pins.package_version != kPinnedPackageVersion) return "package_version";
  return {};
}

bool PinSetIsComplete(const ReadinessPinSet& pins) noexcept {
  return BrokenPinField(pins).empty() && IsLowerHexText(pins.receipt_sha256, kDigestLength);
}

}  // namespace zolmen::readiness
