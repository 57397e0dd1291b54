#pragma once
// A complete pin set with distinct made-up digests: the starting point the
// readiness targets change with fields taken from the input.
#include <array>
#include <string>
#include <string_view>

#include "readiness_pins.h"

namespace zolmen::fuzz {

inline readiness::ReadinessPinSet FixturePins() {
  readiness::ReadinessPinSet pins;
  pins.enabled = true;
  pins.receipt_sequence = 12;
  pins.key_slot = 7;
  pins.receipt_sha256 = std::string(64, 'e');
  pins.source_commit = "0123456789abcdef0123456789abcdef01234567";
  pins.source_tree = "89abcdef0123456789abcdef0123456789abcdef";
  pins.toolchain_manifest_sha256 = std::string(64, '1');
  pins.sqlcipher_dll_sha256 = std::string(64, '2');
  pins.sqlcipher_module_sha256 = std::string(64, '2');
  pins.harness_executable_sha256 = std::string(64, '3');
  pins.keyring_sha256 = std::string(64, '4');
  pins.signer_key_sha256 = std::string(64, '5');
  pins.package_full_name = "ZOLMEN.Test_0.5.0.42_x64__8wekyb3d8bbwe";
  pins.application_user_model_id = "ZOLMEN.Test_8wekyb3d8bbwe!App";
  pins.package_version = readiness::kPinnedPackageVersion;
  return pins;
}

// Every field BrokenPinField can name, in the order its rules are checked.
inline constexpr std::array<std::string_view, 14> kCheckedPinFields = {
    "enabled",        "receipt_sequence",          "key_slot",          "source_commit",
    "source_tree",    "toolchain_manifest_sha256", "sqlcipher_dll_sha256", "sqlcipher_module_sha256",
    "harness_executable_sha256", "keyring_sha256", "signer_key_sha256", "package_full_name",
    "application_user_model_id", "package_version"};

// Position of a name in kCheckedPinFields; the size when absent.
inline std::size_t PinFieldIndex(std::string_view name) {
  std::size_t i = 0;
  while (i < kCheckedPinFields.size() && kCheckedPinFields[i] != name) ++i;
  return i;
}

}  // namespace zolmen::fuzz
