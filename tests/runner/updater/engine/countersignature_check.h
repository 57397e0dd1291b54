#pragma once
// PKCS #9 countersignatures (the older time-stamp form) checked by the test
// itself, for platforms whose CryptMsgVerifyCountersignatureEncodedEx is a
// stub (Wine's always fails): a real check made from other calls of the
// system's cryptography, never an answer of success.
#include <windows.h>
#include <wincrypt.h>

#include <zolmen/unique_crypt.h>

#include <cstdint>
#include <string>
#include <vector>

#include "updater/engine/package_signature_system.h"

namespace zolmen::windows_updater::test {

// The real table with its countersignature check replaced: the
// countersigner's message digest must be the SHA-256 of the countersigned
// signature, and its signature over its authenticated attributes (encoded
// as the DER SET they are signed as) must verify with its certificate's key.
[[nodiscard]] const PackageSignatureSystem& CountersignatureCheckedHere();

// A package signer's encoded signer information, its PKCS #9
// countersignature and the countersigner's certificate.
struct Countersigned {
  std::vector<std::uint8_t> signer;
  std::vector<std::uint8_t> countersignature;
  unique_cert_context countersigner;
};
[[nodiscard]] bool ReadCountersigned(const std::wstring& package_path, Countersigned& parts);

}  // namespace zolmen::windows_updater::test
