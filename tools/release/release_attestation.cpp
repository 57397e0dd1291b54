/*
 * Builds the three readiness files and the completed pin set from the pins the author gives and a
 * signing key. AttestRelease checks the key and key slot, builds the keyring, fills keyring_sha256
 * and signer_key_sha256, then hands off to SignReceipt. SignReceipt writes the canonical receipt,
 * fills receipt_sha256 and signs. The pin set is passed by value and moved along, so each step
 * adds its digests to the same copy. A non-empty error means the rest of the result must not be
 * written out.
 */
#include "release_attestation.h"

#include <optional>
#include <string_view>

#include "canonical_receipt.h"
#include "install_identity.h"
#include "keyring.h"
#include "receipt_signature.h"
#include "release_signing.h"
#include "sha256.h"

namespace zolmen::release {

readiness::InstallIdentity PinnedIdentity(const readiness::ReadinessPinSet& pins) {
  readiness::InstallIdentity identity;
  identity.executable_name = readiness::kExecutableName;
  identity.package_full_name = pins.package_full_name;
  identity.application_user_model_id = pins.application_user_model_id;
  identity.file_version = pins.package_version;
  return identity;
}

ReleaseAttestation SignReceipt(readiness::ReadinessPinSet pins, std::vector<std::uint8_t> keyring,
                               const SecureBytes& signing_key) {
  ReleaseAttestation release;
  release.keyring = std::move(keyring);
  release.receipt = readiness::WriteCanonicalReceipt(pins, PinnedIdentity(pins));
  // An empty receipt means the writer refused the pins or the identity. When a pin breaks its
  // rule, BrokenPinField names that pin; otherwise the identity is blamed.
  if (release.receipt.empty()) {
    const std::string_view field = readiness::BrokenPinField(pins);
    release.error = field.empty() ? std::string("the identity does not match the pins")
                                  : "field \"" + std::string(field) + "\" breaks its rule";
    return release;
  }
  // receipt_sha256 is set only after the receipt has been written from the pins, so the receipt
  // itself is made without it.
  pins.receipt_sha256 = readiness::Sha256Hex(release.receipt);
  const std::optional<std::vector<std::uint8_t>> signature = SignLowForm(signing_key, release.receipt);
  if (!signature) {
    release.error = "signing failed";
    return release;
  }
  release.signature = *signature;
  // The pins are moved into the result only on success; on either error path release.pins stays
  // default-constructed.
  release.pins = std::move(pins);
  return release;
}

ReleaseAttestation AttestRelease(readiness::ReadinessPinSet pins, const SecureBytes& signing_key) {
  const std::optional<std::vector<std::uint8_t>> public_key = PublicKeyOf(signing_key);
  if (!public_key) {
    ReleaseAttestation refused;
    refused.error = "the signing key is not a P-256 private key blob";
    return refused;
  }
  // This check runs before the cast to uint32 below, where a slot of -1 would become 4294967295.
  if (pins.key_slot <= 0) {
    ReleaseAttestation refused;
    refused.error = "field \"key_slot\" must be above 0";
    return refused;
  }
  std::vector<std::uint8_t> keyring = KeyringBytes(static_cast<std::uint32_t>(pins.key_slot), *public_key);
  pins.keyring_sha256 = readiness::Sha256Hex(keyring);
  pins.signer_key_sha256 = readiness::Sha256Hex(*public_key);
  ReleaseAttestation release = SignReceipt(std::move(pins), std::move(keyring), signing_key);
  if (!release.error.empty()) return release;

  // What the host will check, checked here first.
  const std::optional<readiness::KeyringRecord> record = readiness::ParseKeyring(release.keyring, release.pins);
  // The keyring is parsed against the completed pins, and the signature is verified against that
  // record. On failure the files are still returned, but with an error set.
  if (!readiness::PinSetIsComplete(release.pins) || !record ||
      !readiness::VerifyReceiptSignature(*record, release.receipt, release.signature)) {
    release.error = "the written files do not verify";
  }
  return release;
}

}  // namespace zolmen::release
