/*
 * Builds a readiness pin set from fixed constants: each digest field is 64 copies of one hex
 * digit, and the package identity comes from the two names declared below.
 */
#pragma once
// A complete, usable pin set with distinct made-up digests, for the tests
// that need no installation.
#include "readiness_pins.h"

namespace zolmen::readiness::test {

// Follows the package full name layout: name, version, architecture, an empty resource id, then
// publisher id.
inline constexpr char kTestPackageFullName[] = "ZOLMEN.Test_0.5.0.42_x64__8wekyb3d8bbwe";
inline constexpr char kTestApplicationUserModelId[] = "ZOLMEN.Test_8wekyb3d8bbwe!App";

inline ReadinessPinSet CompletePins() {
  ReadinessPinSet pins;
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
  pins.package_full_name = kTestPackageFullName;
  pins.application_user_model_id = kTestApplicationUserModelId;
  // Taken from readiness_pins.h rather than made up, so it always equals the pinned version.
  pins.package_version = kPinnedPackageVersion;
  return pins;
}

}  // namespace zolmen::readiness::test
