#pragma once
// What a downloaded candidate package says about itself, read through the
// system's packaging API and cryptography: its identity from the manifest,
// and the certificates of its signer and of its time-stamp countersigner.
// The engine compares these facts with the release record; the package's
// trust (digest and certificate chain) is package_trust.h's concern.
#include <string>

#include "updater/engine/package_signature_system.h"
#include "updater/update_records.h"

namespace zolmen::windows_updater {

struct PackageFacts {
  UpdateText name;
  UpdateText publisher;
  UpdateText version;       // "a.b.c.d"
  UpdateText architecture;  // the manifest's text: "x64", "x86", "arm", "arm64" or "neutral"
  UpdateText full_name;
  // SHA-256 of the DER certificates, 64 lower-case hexadecimal characters.
  UpdateText signer_certificate_sha256;
  UpdateText timestamp_certificate_sha256;
};

// Reads the facts of the package file at `package_path`. On success `facts`
// holds them all; on failure it is empty and the code says which part could
// not be read: package_identity (the package or its manifest), authenticode
// (no signature, or one that does not decode or whose signer's signature
// does not verify) or timestamp (no time stamp, or one that does not verify
// or does not cover the signature).
//
// Runs COM in the calling thread's apartment if it has one, else in the
// multithreaded apartment for the length of the call.
[[nodiscard]] Result ReadPackageFacts(const std::wstring& package_path, PackageFacts& facts) noexcept;

// The same through `system` in place of the real calls (tests).
[[nodiscard]] Result ReadPackageFacts(const std::wstring& package_path, const PackageSignatureSystem& system,
                                      PackageFacts& facts) noexcept;

}  // namespace zolmen::windows_updater
