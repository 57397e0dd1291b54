/*
 * Binds the function table to the system's cryptography: RealVerifyCountersignature forwards its
 * arguments to CryptMsgVerifyCountersignatureEncodedEx, and RealPackageSignatureSystem hands out
 * one constant table that holds it.
 */
#include "package_signature_system.h"

namespace zolmen::windows_updater {
namespace {

BOOL RealVerifyCountersignature(const BYTE* signer, DWORD signer_size, const BYTE* countersignature,
                                DWORD countersignature_size, PCCERT_CONTEXT countersigner) noexcept {
  // The casts only satisfy the API's non-const parameters. CMSG_VERIFY_SIGNER_CERT says the
  // countersigner is passed as a certificate context.
  return ::CryptMsgVerifyCountersignatureEncodedEx(
      0, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, const_cast<BYTE*>(signer), signer_size,
      const_cast<BYTE*>(countersignature), countersignature_size, CMSG_VERIFY_SIGNER_CERT,
      const_cast<CERT_CONTEXT*>(countersigner), 0, nullptr);
}

// Has static storage, so the reference returned below stays valid for the program's life.
constexpr PackageSignatureSystem kRealPackageSignatureSystem = {RealVerifyCountersignature};

}  // namespace

const PackageSignatureSystem& RealPackageSignatureSystem() noexcept { return kRealPackageSignatureSystem; }

}  // namespace zolmen::windows_updater
