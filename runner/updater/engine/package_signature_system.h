#pragma once
// The one call of the system's cryptography that the package reader cannot
// rely on everywhere: verifying a PKCS #9 countersignature (the older form
// of a time stamp). Wine answers it with a stub that always fails, so tests
// there supply a table whose check they make themselves. The host reads
// packages with the real table only (RealPackageSignatureSystem); nothing
// in its composition installs another.
#include <windows.h>
#include <wincrypt.h>

namespace zolmen::windows_updater {

struct PackageSignatureSystem {
  // CryptMsgVerifyCountersignatureEncodedEx for PKCS #7 / X.509 encodings:
  // true when `countersignature` (an encoded signer information) is a valid
  // signature by `countersigner` over the signature of `signer` (the
  // encoded signer information it countersigns).
  // (Left as written: the formatter splits this pointer's name from its parameters.)
  // clang-format off
  BOOL (*verify_countersignature)(const BYTE* signer, DWORD signer_size, const BYTE* countersignature,
                                  DWORD countersignature_size, PCCERT_CONTEXT countersigner) noexcept;
  // clang-format on
};

[[nodiscard]] const PackageSignatureSystem& RealPackageSignatureSystem() noexcept;

}  // namespace zolmen::windows_updater
