#include "build_pins.h"

// Generated at configure time from the release configuration
// (ZOLMEN_RELEASE_CONFIGURATION): the switch ZOLMEN_BUILD_HAS_READINESS_PINS
// and, when it is 1, one constant per pin.
#include "readiness_build_pins.inc"

namespace zolmen::readiness {

ReadinessPinSet BuildReadinessPins() {
  ReadinessPinSet pins;
#if ZOLMEN_BUILD_HAS_READINESS_PINS
  pins.enabled = true;
  pins.receipt_sequence = kPinReceiptSequence;
  pins.key_slot = kPinKeySlot;
  pins.receipt_sha256 = kPinReceiptSha256;
  pins.source_commit = kPinSourceCommit;
  pins.source_tree = kPinSourceTree;
  pins.toolchain_manifest_sha256 = kPinToolchainManifestSha256;
  pins.sqlcipher_dll_sha256 = kPinSqlcipherDllSha256;
  pins.sqlcipher_module_sha256 = kPinSqlcipherModuleSha256;
  pins.harness_executable_sha256 = kPinHarnessExecutableSha256;
  pins.keyring_sha256 = kPinKeyringSha256;
  pins.signer_key_sha256 = kPinSignerKeySha256;
  pins.package_full_name = kPinPackageFullName;
  pins.application_user_model_id = kPinApplicationUserModelId;
  pins.package_version = kPinPackageVersion;
#endif
  return pins;
}

}  // namespace zolmen::readiness
