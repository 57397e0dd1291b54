#include "package_trust.h"

#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

#include <zolmen/unique_crypt.h>

namespace zolmen::windows_updater {
namespace {

// The trust provider's state of one verification, closed on every way out.
class TrustState {
 public:
  TrustState(GUID& action, WINTRUST_DATA& data) noexcept : action_(action), data_(data) {}
  TrustState(const TrustState&) = delete;
  TrustState& operator=(const TrustState&) = delete;
  ~TrustState() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    (void)::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }

 private:
  GUID& action_;
  WINTRUST_DATA& data_;
};

bool IsZero(const FILETIME& time) { return time.dwLowDateTime == 0 && time.dwHighDateTime == 0; }

// The signer's chain, built anew for code signing at the time the provider
// verified the signature as of (the time stamp's time when there is one),
// with the signature's own certificates to complete it: it must end in a
// trusted root with no error at all. The generic trust check alone is not
// enough: some implementations (Wine's) answer success for a chain that
// stops short or ends in an unknown root.
bool SignerChainIsClean(const CRYPT_PROVIDER_SGNR& signer) {
  if (signer.csCertChain == 0 || signer.pasCertChain == nullptr || signer.pasCertChain[0].pCert == nullptr) {
    return false;
  }
  const PCCERT_CONTEXT certificate = signer.pasCertChain[0].pCert;
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  FILETIME as_of = signer.sftVerifyAsOf;
  unique_cert_chain chain;
  if (!::CertGetCertificateChain(nullptr, certificate, IsZero(as_of) ? nullptr : &as_of, certificate->hCertStore,
                                 &parameters, 0, nullptr, chain.put()) ||
      !chain || chain.get()->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
    return false;
  }
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  return ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, chain.get(), &policy, &status) &&
         status.dwError == ERROR_SUCCESS;
}

}  // namespace

Result CheckPackageTrust(const std::wstring& package_path) noexcept {
  const Result untrusted{result_code::kAuthenticode};
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = package_path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The provider keeps its state even when the verification failed.
  const TrustState state(action, data);
  if (status != ERROR_SUCCESS) return untrusted;
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
  const CRYPT_PROVIDER_SGNR* signer =
      provider != nullptr ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  if (signer == nullptr || !SignerChainIsClean(*signer)) return untrusted;
  return Result{};
}

}  // namespace zolmen::windows_updater
