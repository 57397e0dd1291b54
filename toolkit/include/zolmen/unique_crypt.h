#pragma once
// Owning wrappers for crypt32 objects: decoded messages, certificate
// stores, certificates and certificate chains.
#include <windows.h>
#include <wincrypt.h>

#include "zolmen/unique_handle.h"

namespace zolmen {

// The store's release call takes flags; 0 closes it once nothing else
// holds it.
inline BOOL CloseCertificateStore(HCERTSTORE store) noexcept { return ::CertCloseStore(store, 0); }

using unique_crypt_msg = unique_any<handle_traits<HCRYPTMSG, decltype(&::CryptMsgClose), ::CryptMsgClose>>;
using unique_cert_store =
    unique_any<handle_traits<HCERTSTORE, decltype(&CloseCertificateStore), CloseCertificateStore>>;
using unique_cert_context =
    unique_any<handle_traits<PCCERT_CONTEXT, decltype(&::CertFreeCertificateContext), ::CertFreeCertificateContext>>;
using unique_cert_chain =
    unique_any<handle_traits<PCCERT_CHAIN_CONTEXT, decltype(&::CertFreeCertificateChain), ::CertFreeCertificateChain>>;

}  // namespace zolmen
