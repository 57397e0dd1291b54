#pragma once
// Everything a release installs for the readiness attestation, made from
// the pins that do not depend on the signature and a signing key: the three
// readiness files and the completed pin set (keyring_sha256,
// signer_key_sha256 and receipt_sha256 filled in).
#include <zolmen/secure_bytes.h>

#include <cstdint>
#include <string>
#include <vector>

#include "install_identity.h"
#include "readiness_pins.h"

namespace zolmen::release {

struct ReleaseAttestation {
  std::vector<std::uint8_t> keyring;    // "keyring.bin"
  std::vector<std::uint8_t> receipt;    // "receipt.json"
  std::vector<std::uint8_t> signature;  // "receipt.sig"
  readiness::ReadinessPinSet pins;      // complete
  std::string error;                    // empty on success
};

// The identity an installation of these pins runs as: "ZOLMEN.exe" in the
// pinned package, with the pinned version.
[[nodiscard]] readiness::InstallIdentity PinnedIdentity(const readiness::ReadinessPinSet& pins);

// The canonical receipt for pins whose keyring_sha256 and signer_key_sha256
// are set, its digest as receipt_sha256, and its low-form signature; the
// keyring is left as given. Nothing is verified: tests use this to build
// installations whose keyring or receipt a check must refuse.
[[nodiscard]] ReleaseAttestation SignReceipt(readiness::ReadinessPinSet pins, std::vector<std::uint8_t> keyring,
                                             const SecureBytes& signing_key);

// The installation runs as "ZOLMEN.exe" in the pinned package, with the
// pinned version. The result is checked with the host's own verifier
// before it is returned.
[[nodiscard]] ReleaseAttestation AttestRelease(readiness::ReadinessPinSet pins, const SecureBytes& signing_key);

}  // namespace zolmen::release
